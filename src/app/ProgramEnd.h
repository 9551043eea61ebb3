#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <chrono>

class QWidget;
class TEmailForm;

// Ends the program when it is asked to (the main window closed, a termination signal, the
// desktop session ending), but never in the middle of sending an order: the e-mail window
// then says the program will end, the Send runs on, tells its outcome, and the program ends
// once the customer has it (the e-mail window closed, and a confirmation window with it).
class ProgramEnd : public QObject {
    Q_OBJECT

public:
    // After longestWait from the request the Send is ended as Disconnect ends it, so that a
    // relay that never answers does not keep the program for the control's longest time-out.
    ProgramEnd(TEmailForm &email, QWidget *confirmation, std::chrono::milliseconds longestWait);

    // The program is to end: now, or once the order on its way has been told.
    void request();
    // Returns once the program may end: at once, or after the Send and its outcome. For a
    // desktop that ends the program as soon as its question has been answered.
    void holdWhileSending();

Q_SIGNALS:
    // The program may end now (once per run).
    void due();

private:
    void emailWindowClosed();
    void end();

    TEmailForm &email_;
    QPointer<QWidget> confirmation_;
    QTimer longestWait_;
    bool waiting_ = false;
    bool ended_ = false;
};
