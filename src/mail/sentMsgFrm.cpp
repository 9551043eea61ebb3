/*
 * Supplies the confirmation window shown after an e-mailed order is sent: its lines and layout go
 * to FixedTextDialog, and showConfirmation brings it up without blocking.
 */
#include "mail/sentMsgFrm.h"

namespace {

QStringList confirmationLines()
{
    return {
        QStringLiteral("Registration data was successfully sent. Thank you for your payment."),
        QString(),
        QStringLiteral("You will receive your registration code by e-mail shortly.  "),
        QStringLiteral("Please keep this program until it has arrived."),
        QString(),
        QStringLiteral("If it has not arrived within seven days, please "),
        QStringLiteral("contact the agent or re-sent the registration form in a different"),
        QStringLiteral("way."),
        QString(),
        QStringLiteral("You may now close this form and the Registration Form program."),
    };
}

}

// Caption "Message", a 449 by 241 client area, the memo at (8, 8) and 433 by 193, and the button
// at (191, 212).
TsentMsgForm::TsentMsgForm(QWidget *parent)
    : FixedTextDialog({QStringLiteral("Message"), {449, 241}, {8, 8, 433, 193}, {191, 212, 75, 25}},
                      confirmationLines(), parent)
{
    setObjectName(QStringLiteral("sentMsgForm"));
}

void TsentMsgForm::showConfirmation()
{
    // show rather than exec, so the caller carries on. raise and activateWindow bring an already
    // open window to the front instead of opening another.
    show();
    raise();
    activateWindow();
}
