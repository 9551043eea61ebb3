#include "mail/EMailFrm.h"

#include "platform/Help.h"

#include <QPlainTextEdit>

TEmailForm::TEmailForm(QWidget *parent)
    : QDialog(parent)
    , memMsgBody(new QPlainTextEdit(this))
{
    memMsgBody->setObjectName(QStringLiteral("memMsgBody"));
    setObjectName(QStringLiteral("EmailForm"));
    setWindowTitle(QStringLiteral("Send by E-mail"));
    platform::setHelpContext(this, HelpContext);
}

void TEmailForm::setMessageBody(const QStringList &lines)
{
    memMsgBody->setPlainText(lines.join(QLatin1Char('\n')));
}
