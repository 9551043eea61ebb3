/*
 * Decides when the program may quit so that an order being sent is never cut off. A request ends
 * at once when no send is running; otherwise it tells the e-mail window, starts a timer that
 * disconnects a stalled send, and waits for the e-mail window to finish. Ending then waits on a
 * visible confirmation dialog if there is one. end emits due exactly once, and holdWhileSending
 * turns that signal into a blocking wait.
 */
#include "app/ProgramEnd.h"

#include "mail/EMailFrm.h"
#include "smtp/SmtpControl.h"

#include <QDialog>
#include <QEventLoop>
#include <QWidget>

ProgramEnd::ProgramEnd(TEmailForm &email, QWidget *confirmation, std::chrono::milliseconds longestWait)
    : email_(email)
    , confirmation_(confirmation)
{
    longestWait_.setSingleShot(true);
    longestWait_.setInterval(longestWait);
    // When the timer fires the send is only disconnected, not ended; the e-mail window still has
    // to close before due is emitted.
    connect(&longestWait_, &QTimer::timeout, this, [this] {
        if (email_.sendInProgress())
            email_.smtpControl()->Disconnect();
    });
    connect(&email_, &QDialog::finished, this, &ProgramEnd::emailWindowClosed);
}

void ProgramEnd::request()
{
    // Repeated requests, for example a window close followed by a termination signal, are ignored
    // while waiting or after the end.
    if (ended_ || waiting_)
        return;
    if (!email_.sendInProgress()) {
        end();
        return;
    }
    waiting_ = true;
    email_.noteProgramEnding();
    longestWait_.start();
}

void ProgramEnd::holdWhileSending()
{
    if (!email_.sendInProgress() && !waiting_)
        return;
    QEventLoop untilDue;
    // The connection is made before request because request may call end at once; ended_ then
    // skips exec, which would otherwise wait for a due that has already been emitted.
    const QMetaObject::Connection quit = connect(this, &ProgramEnd::due, &untilDue, &QEventLoop::quit);
    request();
    if (!ended_)
        untilDue.exec();
    disconnect(quit);
}

void ProgramEnd::emailWindowClosed()
{
    if (!waiting_)
        return;
    longestWait_.stop();
    // A delivered order's confirmation is read before the program goes.
    if (confirmation_ && confirmation_->isVisible()) {
        if (auto *dialog = qobject_cast<QDialog *>(confirmation_.data()))
            connect(dialog, &QDialog::finished, this, &ProgramEnd::end, Qt::SingleShotConnection);
        else
            end();
        return;
    }
    end();
}

void ProgramEnd::end()
{
    // ended_ makes end safe to reach from several paths while emitting due only once.
    if (ended_)
        return;
    waiting_ = false;
    ended_ = true;
    emit due();
}
