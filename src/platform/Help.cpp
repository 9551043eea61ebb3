/*
 * Keeps the help file's path and one shared HelpWindow in function statics. showHelpContents and
 * showHelpTopic map to the anchors "contents" and "context-N" and go through showAnchor.
 * showAnchor splits the stored path, replaces the window when its name differs, loads the file and
 * sets modality before scrolling. setHelpContext ties F1 in one window to one topic.
 */
#include "platform/Help.h"

#include "platform/HelpWindow.h"
#include "platform/MessageBox.h"

#include <QApplication>
#include <QKeySequence>
#include <QPointer>
#include <QShortcut>
#include <QWidget>

namespace platform {
namespace {

QString &helpFileStore()
{
    static QString path;
    return path;
}

// One help window for the whole program, created on first use.
QPointer<HelpWindow> &helpWindowStore()
{
    static QPointer<HelpWindow> window;
    return window;
}

bool showAnchor(const QString &anchor)
{
    const QString pathAndWindow = helpFileStore();
    // Splits at the last ">": "help.html>second" gives path "help.html" and window "second";
    // without ">", the window is "main".
    const qsizetype separator = pathAndWindow.lastIndexOf(QLatin1Char('>'));
    const QString path = separator < 0 ? pathAndWindow : pathAndWindow.left(separator);
    const QString windowName = separator < 0 ? QStringLiteral("main") : pathAndWindow.mid(separator + 1);

    QPointer<HelpWindow> &window = helpWindowStore();
    // A window of another name is deleted, and a new one is made below.
    if (window && window->objectName() != windowName)
        delete window;
    if (!window) {
        window = new HelpWindow(windowName);
        // The window has no parent, so it is deleted when the application is about to quit.
        QObject::connect(qApp, &QCoreApplication::aboutToQuit, window, [] { delete helpWindowStore(); });
    }
    if (!window->load(path)) {
        showErrorMessage(QStringLiteral("Cannot open the help file %1.").arg(path));
        return false;
    }
    // Asked from a modal window, the help would be blocked by it: it then opens modal
    // itself, on top. Asked from the main window, it stays beside the form.
    const QWidget *modal = QApplication::activeModalWidget();
    // When the active modal widget is the help window itself, it is set back to non-modal.
    const Qt::WindowModality modality = modal && modal != window ? Qt::ApplicationModal : Qt::NonModal;
    if (window->windowModality() != modality) {
        // Hidden first because a new modality takes effect only when the window is shown again.
        window->hide();
        window->setWindowModality(modality);
    }
    window->showAnchor(anchor);
    return true;
}

}

void setHelpFile(const QString &pathAndWindow)
{
    helpFileStore() = pathAndWindow;
}

QString helpFile()
{
    return helpFileStore();
}

bool showHelpContents()
{
    return showAnchor(QStringLiteral("contents"));
}

bool showHelpTopic(int context)
{
    return showAnchor(QStringLiteral("context-%1").arg(context));
}

void setHelpContext(QWidget *window, int context)
{
    auto *shortcut = new QShortcut(QKeySequence(Qt::Key_F1), window);
    // The shortcut works in any widget of that window and in no other window.
    shortcut->setContext(Qt::WindowShortcut);
    QObject::connect(shortcut, &QShortcut::activated, window, [context] { showHelpTopic(context); });
}

}
