#pragma once

#include <QString>

#include <functional>

namespace platform {

// The title of the application: caption of the main window and of every message box.
void setApplicationTitle(const QString &title);
QString applicationTitle();

enum class MessageKind {
    Information, // the simple message box: the text, one OK button, no icon
    Error, // the error box: a stop icon, for errors nobody handled
};

// Shows a modal message box titled with the application title, centred on the screen,
// and returns when the user has closed it.
void showMessage(const QString &text);
void showErrorMessage(const QString &text);

// Replaces the modal box, so that tests can see what the user would be told.
// Returns the handler that was in place (an empty one means the real box).
using MessageHandler = std::function<void(MessageKind, const QString &)>;
MessageHandler setMessageHandler(MessageHandler handler);

}
