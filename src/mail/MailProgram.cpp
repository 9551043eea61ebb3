#include "mail/MailProgram.h"

#include <QDesktopServices>
#include <QProcess>
#include <QStandardPaths>

namespace {

// Whether the desktop names a program for mailto: links. The desktop's opener starts
// happily even when none is set up and then fails out of sight, so ask first where the
// freedesktop.org tool is there to answer; without it the opener alone decides.
bool mailHandlerRegistered()
{
    const QString xdgMime = QStandardPaths::findExecutable(QStringLiteral("xdg-mime"));
    if (xdgMime.isEmpty())
        return true;
    QProcess query;
    query.start(xdgMime,
                {QStringLiteral("query"), QStringLiteral("default"), QStringLiteral("x-scheme-handler/mailto")});
    if (!query.waitForFinished(5000)) {
        query.kill();
        query.waitForFinished(1000);
        return true;
    }
    return query.exitCode() != 0 || !query.readAllStandardOutput().trimmed().isEmpty();
}

}

bool openInMailProgram(const QUrl &mailto)
{
    return mailHandlerRegistered() && QDesktopServices::openUrl(mailto);
}
