// The print road of the registration form: printer setup, page composition, preview.
#include "app/MainFrm.h"

#include "app/ControlText.h"
#include "platform/Application.h"
#include "platform/MessageBox.h"
#include "platform/SpinEdit.h"
#include "print/CurrentPrinter.h"
#include "print/PageComposition.h"
#include "print/PainterCanvas.h"
#include "print/PrinterSetup.h"
#include "print/PrnForm.h"
#include "print/RecordedPage.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPrinter>

#include <stdexcept>

namespace {

void showFieldMessage(const std::string &message)
{
    platform::showMessage(QString::fromStdString(message));
}

}

void TMainForm::printRoad()
{
    // The error box reports what the printing system refused; the window stays as it was.
    try {
        QPrinter &printer = currentPrinter();
        runPrinterSetup(printer, this); // cancelled or not, the page is composed
        printer.setPageOrientation(QPageLayout::Portrait);
        ComposePage();
    } catch (...) {
        platform::reportCurrentException();
    }
}

PageContent TMainForm::readPageContent() const
{
    PageContent content;
    content.orderDate = toBytes(OrderDateText);
    content.logo = Image1->pixmap().toImage();
    content.agentLines = memoLines(*edtAgentAddr);

    content.nameLabel = toBytes(lblName->text());
    content.name = toBytes(edtName->text());
    content.companyLabel = toBytes(lblCompany->text());
    content.company = toBytes(edtCompany->text());
    content.addressLabel = toBytes(lblAddress->text());
    content.addressLines = memoLines(*edtAddress);
    content.phoneLabel = toBytes(lblPhone->text());
    content.phone = toBytes(edtPhone->text());
    content.faxLabel = toBytes(lblFax->text());
    content.fax = toBytes(edtFax->text());
    content.emailLabel = toBytes(lblEMail->text());
    content.email = toBytes(edtEMail->text());

    content.usersLabel = toBytes(lblLicenseNo->text());
    content.users = edtLicenseNo->typedValue();
    content.priceEachCaption = toBytes(lblPriceEach->text());
    content.copiesLabel = toBytes(lblCopyNoTxt->text());
    content.copies = edtCopyNo->typedValue();
    content.copiesCaption = toBytes(lblCopyNo->text());
    content.totalLabel = toBytes(lblTotalTxt->text());
    content.orderTotal = OrderTotal;

    content.paymentTypeLabel = toBytes(lblCardType->text());
    content.paymentType = toBytes(cmbCardType->currentText());
    content.byCard = cmbCardType->currentIndex() > 0;
    content.cardNameLabel = toBytes(lblCardName->text());
    content.cardName = toBytes(edtCardName->text());
    content.cardNoLabel = toBytes(lblCardNo->text());
    content.cardNo = toBytes(edtCardNo->text());
    content.cardExpiryLabel = toBytes(lblCardExpDt->text());
    content.cardExpiry = toBytes(edtCardExpDt->text());

    content.commentsLabel = toBytes(lblComments->text());
    content.commentLines = memoLines(*edtComments);
    return content;
}

void TMainForm::ComposePage()
{
    QPrinter &printer = currentPrinter();
    const int screenDpi = logicalDpiY();
    const PageGeometry geometry = pageGeometry(screenDpi, printer.logicalDpiY(), printer.width(), printer.height());
    if (geometry.width <= 0 || geometry.height <= 0)
        throw std::runtime_error("The printer reports no printable area.");

    RecordedPage page(QSize(geometry.width, geometry.height));
    {
        QPainter painter(&page.picture());
        PainterCanvas canvas(painter, page.pageSize(), screenDpi);
        composePage(canvas, readPageContent(), geometry.width, showFieldMessage);
    }

    if (PrnFrm == nullptr)
        return;
    // The page goes with this call, however the preview ends: it must not keep a
    // stale reference.
    struct PageLoan {
        TPrnFrm &preview;
        ~PageLoan() { preview.PageMetafile = nullptr; }
    } loan{*PrnFrm};
    PrnFrm->PageMetafile = &page;
    PrnFrm->Printer = &printer;
    PrnFrm->exec();
}
