#pragma once

#include <QObject>
#include <QTimer>
#include <QUrl>

class QProcess;

// Hands a mailto: URL to the desktop's default e-mail program without making the window
// wait: whether one is set up is asked of the desktop in the background.
class MailProgramOpener : public QObject {
    Q_OBJECT

public:
    // How long the desktop may take to say whether it has a mail program.
    static constexpr int QueryTimeoutMs = 5000;

    explicit MailProgramOpener(QObject *parent = nullptr);
    ~MailProgramOpener() override;

    // Starts handing the URL over; finished() follows, never from inside this call.
    // Does nothing while an earlier one is still on its way.
    void open(const QUrl &mailto);
    bool isOpening() const { return opening_; }

Q_SIGNALS:
    // False when no mail program is set up or the desktop could not start it.
    void finished(bool opened);

private:
    void queryFinished();
    void handOver(bool handlerRegistered);

    QUrl url_;
    bool opening_ = false;
    QProcess *query_ = nullptr;
    QTimer queryTimeout_;
};
