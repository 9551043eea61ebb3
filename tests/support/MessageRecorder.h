/*
 * Swaps in a platform message handler that appends each message's text to messages_ and ignores
 * its kind. The destructor restores the handler it replaced, so recorders nest in stack order.
 */
#pragma once

#include "platform/MessageBox.h"

#include <QString>
#include <QStringList>

// Records every message box shown while it lives, instead of showing it.
class MessageRecorder {
public:
    MessageRecorder()
        : previous_(
            platform::setMessageHandler([this](platform::MessageKind, const QString &text) { messages_.append(text); }))
    {
    }
    ~MessageRecorder() { platform::setMessageHandler(previous_); }

    MessageRecorder(const MessageRecorder &) = delete;
    MessageRecorder &operator=(const MessageRecorder &) = delete;

    const QStringList &messages() const { return messages_; }
    void clear() { messages_.clear(); }

private:
    QStringList messages_;
    platform::MessageHandler previous_;
};
