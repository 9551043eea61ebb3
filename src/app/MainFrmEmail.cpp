// The e-mail road of the registration form: the enciphered order record into the
// e-mail window.
#include "app/MainFrm.h"

#include "BuildConfig.h"
#include "app/ControlText.h"
#include "app/OrderChecks.h"
#include "mail/EMailFrm.h"
#include "mail/OrderMessage.h"
#include "platform/MessageBox.h"
#include "platform/SpinEdit.h"

#include <QComboBox>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>

// Copies every field into OrderFields as UTF-8 bytes, with the two memos as lists of lines, and
// passes them with the stamp and the build's key to makeOrderMessage.
void TMainForm::emailRoad()
{
    OrderFields order;
    order.name = toBytes(edtName->text());
    order.company = toBytes(edtCompany->text());
    order.cardNo = toBytes(edtCardNo->text());
    order.phone = toBytes(edtPhone->text());
    order.addressLines = memoLines(*edtAddress);
    order.fax = toBytes(edtFax->text());
    order.email = toBytes(edtEMail->text());
    order.agent = toBytes(cmbAgent->currentText());
    // The typed values, which may lie outside the spins' limits, as in ComputePrice.
    order.copies = edtCopyNo->typedValue();
    order.users = edtLicenseNo->typedValue();
    // The total last written by ComputePrice; btnEmailClick runs settlePrice first so it matches
    // these quantities.
    order.total = OrderTotal;
    // The system locale's decimal point travels with the total.
    order.decimalSeparator = toBytes(QLocale::system().decimalPoint());
    order.commentLines = memoLines(*edtComments);
    order.cardType = toBytes(cmbCardType->currentText());
    order.cardName = toBytes(edtCardName->text());
    order.cardExpiry = toBytes(edtCardExpDt->text());
    order.dateText = toBytes(OrderDateText);

    // The stamp is narrowed to 32 bits; an empty result is reported as an invalid card number and
    // nothing is sent.
    const std::optional<std::vector<std::string>> lines
        = makeOrderMessage(order, static_cast<std::uint32_t>(OrderStamp), BuildConfig::OrderKey);
    if (!lines) {
        platform::showMessage(QString::fromUtf8(OrderMessages::InvalidCardNumber));
        return;
    }
    if (!EmailForm)
        return;

    QStringList body;
    body.reserve(static_cast<qsizetype>(lines->size()));
    for (const std::string &line : *lines)
        body.append(QString::fromLatin1(line.data(), static_cast<qsizetype>(line.size())));
    EmailForm->setMessageBody(body);
    // Runs modally: this handler returns only when the e-mail window is closed.
    EmailForm->exec();
}
