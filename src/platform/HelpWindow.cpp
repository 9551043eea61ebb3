/*
 * Makes a top-level window filled by a QTextBrowser. load reads a file only when its path changes,
 * and showAnchor scrolls to an anchor and brings the window forward.
 */
#include "platform/HelpWindow.h"

#include <QFile>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

namespace platform {

HelpWindow::HelpWindow(const QString &windowName, QWidget *parent)
    : QWidget(parent, Qt::Window)
    , browser_(new QTextBrowser(this))
{
    setObjectName(windowName);
    resize(560, 480);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(browser_);
    // Clicked links to outside are not passed to the desktop.
    browser_->setOpenExternalLinks(false);
}

bool HelpWindow::load(const QString &path)
{
    // The same path returns at once without rereading, so a file changed on disk is not shown
    // again.
    if (path == loadedPath_)
        return true;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // Read as UTF-8 HTML; the window title is then taken from the document's title.
    browser_->setHtml(QString::fromUtf8(file.readAll()));
    loadedPath_ = path;
    setWindowTitle(browser_->documentTitle());
    return true;
}

void HelpWindow::showAnchor(const QString &anchor)
{
    browser_->scrollToAnchor(anchor);
    show();
    raise();
    activateWindow();
}

}
