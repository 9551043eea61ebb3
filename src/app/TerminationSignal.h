#pragma once

#include <QObject>

class QSocketNotifier;

// SIGTERM and SIGHUP (the session ending, a service manager, a closed terminal) as a Qt
// signal on the event loop, instead of the immediate end they bring by default: an order
// being sent is not cut off. Signal handlers may do almost nothing, so the handler only
// writes a byte into a pipe that the event loop watches. One instance at a time; it puts
// the default handling back when it goes.
class TerminationSignal : public QObject {
    Q_OBJECT

public:
    explicit TerminationSignal(QObject *parent = nullptr);
    ~TerminationSignal() override;

    TerminationSignal(const TerminationSignal &) = delete;
    TerminationSignal &operator=(const TerminationSignal &) = delete;

Q_SIGNALS:
    void received();

private:
    void readPipe();

    int pipe_[2] = {-1, -1};
    QSocketNotifier *notifier_ = nullptr;
};
