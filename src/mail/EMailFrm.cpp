#include "mail/EMailFrm.h"

#include "platform/Help.h"

TEmailForm::TEmailForm(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("EmailForm"));
    setWindowTitle(QStringLiteral("Send by E-mail"));
    platform::setHelpContext(this, HelpContext);
}

void TEmailForm::setMessageBody(const QStringList &lines)
{
    Q_UNUSED(lines);
}
