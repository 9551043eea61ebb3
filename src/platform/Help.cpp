#include "platform/Help.h"

#include "platform/HelpWindow.h"
#include "platform/MessageBox.h"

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
    const QString spec = helpFileStore();
    const qsizetype separator = spec.lastIndexOf(QLatin1Char('>'));
    const QString path = separator < 0 ? spec : spec.left(separator);
    const QString windowName = separator < 0 ? QStringLiteral("main") : spec.mid(separator + 1);

    QPointer<HelpWindow> &window = helpWindowStore();
    if (window && window->objectName() != windowName)
        delete window;
    if (!window) {
        window = new HelpWindow(windowName);
        window->setAttribute(Qt::WA_DeleteOnClose, false);
    }
    if (!window->load(path)) {
        showErrorMessage(QStringLiteral("Cannot open the help file %1.").arg(path));
        return false;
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
    shortcut->setContext(Qt::WindowShortcut);
    QObject::connect(shortcut, &QShortcut::activated, window, [context] { showHelpTopic(context); });
}

}
