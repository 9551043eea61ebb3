/*
 * Supplies the instruction window: its text, its layout and its F1 topic, all passed on to
 * FixedTextDialog.
 */
#include "mail/InstrcFrm.h"

#include "platform/Help.h"

namespace {

QStringList instructionLines()
{
    // Each empty QString becomes a blank line between paragraphs once the dialog joins the list
    // with newlines.
    return {
        QStringLiteral("First fill in this registration form."),
        QString(),
        QStringLiteral("To send by E-mail, click button \"E-mail\"."),
        QString(),
        QStringLiteral("To send by Fax directly from computer, please write down"),
        QStringLiteral("the Agent Fax number from the field \"Agent Contact Info\"."),
        QStringLiteral("Click the button \"Print/Fax\", then select Fax as the printer and"),
        QStringLiteral("and send."),
        QString(),
        QStringLiteral("To send by Fax from a Fax machine, click button \"Print/Fax\" to print"),
        QStringLiteral("a hard copy and Fax the printout through the Fax machine."),
        QString(),
        QStringLiteral("To send by Post Mail, click button \"Print/Fax\" to Print a"),
        QStringLiteral("hard copy and send via post mail together with payment."),
        QString(),
        QStringLiteral("A more detail instructions is available in the Help file (click F1 to"),
        QStringLiteral("access it)."),
    };
}

}

// Layout fields in order: caption, a 464 by 344 client area, the memo at (8, 8) and 449 by 297,
// and a 75 by 25 button at (199, 316) below it.
TInstructionForm::TInstructionForm(QWidget *parent)
    : FixedTextDialog({QStringLiteral("Instruction"), {464, 344}, {8, 8, 449, 297}, {199, 316, 75, 25}},
                      instructionLines(), parent)
{
    setObjectName(QStringLiteral("InstructionForm"));
    // F1 anywhere in this window opens the help anchor "context-2".
    platform::setHelpContext(this, HelpContext);
}
