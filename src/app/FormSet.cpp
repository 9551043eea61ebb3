/*
 * Creates every window of the program once, the main form first, then gives the main form plain
 * pointers to the print, e-mail and instruction windows it drives. It also routes the e-mail
 * window's delivery signal to the confirmation window, so the two never refer to each other
 * directly.
 */
#include "app/FormSet.h"

#include "app/MainFrm.h"
#include "mail/EMailFrm.h"
#include "mail/InstrcFrm.h"
#include "mail/sentMsgFrm.h"
#include "print/PrnForm.h"

FormSet::FormSet()
    : MainForm(std::make_unique<TMainForm>())
    , PrnFrm(std::make_unique<TPrnFrm>())
    , EmailForm(std::make_unique<TEmailForm>())
    , InstructionForm(std::make_unique<TInstructionForm>())
    , sentMsgForm_(std::make_unique<TsentMsgForm>())
{
    // The main form does not own these; they live as long as this set.
    MainForm->setPeers(PrnFrm.get(), EmailForm.get(), InstructionForm.get());
    QObject::connect(EmailForm.get(), &TEmailForm::orderDelivered, sentMsgForm_.get(), &TsentMsgForm::showConfirmation);
}

// The windows go in the reverse order of their creation.
FormSet::~FormSet() = default;
