/*
 * Opens a mailto: URL in the desktop's mail program in two steps. First, open() asks xdg-mime in a
 * child process which program handles mailto. Then handOver() passes the URL to QDesktopServices
 * unless that answer rules a handler out. The query's end, a failed start and the timeout each
 * lead to handOver, which stops the timer, drops the process, clears opening_ and emits finished.
 * opening_ stops a second open() from starting while one is under way.
 */
#include "mail/MailProgram.h"

#include <QDesktopServices>
#include <QProcess>
#include <QStandardPaths>

MailProgramOpener::MailProgramOpener(QObject *parent)
    : QObject(parent)
{
    queryTimeout_.setSingleShot(true);
    queryTimeout_.setInterval(QueryTimeoutMs);
    // After 5000 ms with no answer, the process's signals are cut before it is killed, so its late
    // finished signal cannot reach handOver a second time.
    connect(&queryTimeout_, &QTimer::timeout, this, [this] {
        // No answer: let the opener alone decide.
        if (query_) {
            query_->disconnect(this);
            query_->kill();
        }
        handOver(true);
    });
}

MailProgramOpener::~MailProgramOpener()
{
    if (query_) {
        query_->disconnect(this);
        query_->kill();
        // Waits up to a second for the child to end before the QProcess, a child of this object,
        // is destroyed with it.
        query_->waitForFinished(1000);
    }
}

void MailProgramOpener::open(const QUrl &mailto)
{
    if (opening_)
        return;
    opening_ = true;
    url_ = mailto;
    // The desktop's opener starts happily even when no mail program is set up and then
    // fails out of sight, so ask first where the freedesktop.org tool is there to answer.
    const QString xdgMime = QStandardPaths::findExecutable(QStringLiteral("xdg-mime"));
    if (xdgMime.isEmpty()) {
        // Queued so that finished() is emitted after open() returns, even when no query is made.
        QMetaObject::invokeMethod(
            this, [this] { handOver(true); }, Qt::QueuedConnection);
        return;
    }
    query_ = new QProcess(this);
    connect(query_, &QProcess::finished, this, &MailProgramOpener::queryFinished);
    connect(query_, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        // Only a failed start is handled here; other errors are left to finished or to the
        // timeout.
        if (error == QProcess::FailedToStart)
            queryFinished();
    });
    query_->start(xdgMime,
                  {QStringLiteral("query"), QStringLiteral("default"), QStringLiteral("x-scheme-handler/mailto")});
    queryTimeout_.start();
}

void MailProgramOpener::queryFinished()
{
    if (!query_)
        return;
    const bool answered = query_->exitStatus() == QProcess::NormalExit && query_->exitCode() == 0;
    // A handler is assumed unless xdg-mime answered cleanly with empty output. For example, exit
    // code 3 makes answered false and so registered true, while exit 0 with blank output makes
    // registered false.
    const bool registered = !answered || !query_->readAllStandardOutput().trimmed().isEmpty();
    handOver(registered);
}

void MailProgramOpener::handOver(bool handlerRegistered)
{
    queryTimeout_.stop();
    if (query_) {
        query_->disconnect(this);
        query_->deleteLater();
        query_ = nullptr;
    }
    // openUrl is not called when no handler is registered; opened is then false.
    const bool opened = handlerRegistered && QDesktopServices::openUrl(url_);
    opening_ = false;
    // opening_ is cleared before the signal, so a slot connected to finished may call open()
    // again.
    emit finished(opened);
}
