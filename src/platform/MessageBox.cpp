#include "platform/MessageBox.h"

#include <QMessageBox>

#include <utility>

namespace platform {
namespace {

QString &titleStore()
{
    static QString title;
    return title;
}

MessageHandler &handlerStore()
{
    static MessageHandler handler;
    return handler;
}

void show(MessageKind kind, const QString &text)
{
    if (const MessageHandler &handler = handlerStore()) {
        handler(kind, text);
        return;
    }
    // No parent: the box is centred on the screen. Plain text, since messages can carry
    // what others wrote (a mail relay's reply), which must never be read as markup.
    // The simple message box has no icon; only the error box shows one.
    QMessageBox box(kind == MessageKind::Error ? QMessageBox::Critical : QMessageBox::NoIcon, applicationTitle(), text,
                    QMessageBox::Ok);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

}

void setApplicationTitle(const QString &title)
{
    titleStore() = title;
}

QString applicationTitle()
{
    return titleStore();
}

void showMessage(const QString &text)
{
    show(MessageKind::Information, text);
}

void showErrorMessage(const QString &text)
{
    show(MessageKind::Error, text);
}

MessageHandler setMessageHandler(MessageHandler handler)
{
    return std::exchange(handlerStore(), std::move(handler));
}

}
