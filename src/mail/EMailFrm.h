#pragma once

#include <QDialog>
#include <QStringList>

class QPlainTextEdit;

// The e-mail window: the armoured order, sent through the seller's mail relay.
class TEmailForm : public QDialog
{
    Q_OBJECT

public:
    static constexpr int HelpContext = 4;

    explicit TEmailForm(QWidget *parent = nullptr);

    // Replaces the lines of the message body.
    void setMessageBody(const QStringList &lines);

private:
    QPlainTextEdit *memMsgBody;

Q_SIGNALS:
    // The relay accepted the order and the confirmation is due.
    void orderDelivered();
};
