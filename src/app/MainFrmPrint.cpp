// The print road of the registration form: printer setup, page composition, preview.
#include "app/MainFrm.h"

#include "platform/Application.h"
#include "platform/MessageBox.h"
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
#include <QSpinBox>

#include <stdexcept>

namespace {

std::string bytes(const QString &text)
{
    return text.toStdString();
}

// The lines of a memo as it shows them, blank ones included.
std::vector<std::string> memoLines(const QPlainTextEdit *memo)
{
    std::vector<std::string> lines;
    const QString text = memo->toPlainText();
    if (text.isEmpty())
        return lines;
    for (const QString &line : text.split(QLatin1Char('\n')))
        lines.push_back(bytes(line));
    return lines;
}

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
    content.orderDate = bytes(OrderDateText);
    content.logo = Image1->pixmap().toImage();
    content.agentLines = memoLines(edtAgentAddr);

    content.nameLabel = bytes(lblName->text());
    content.name = bytes(edtName->text());
    content.companyLabel = bytes(lblCompany->text());
    content.company = bytes(edtCompany->text());
    content.addressLabel = bytes(lblAddress->text());
    content.addressLines = memoLines(edtAddress);
    content.phoneLabel = bytes(lblPhone->text());
    content.phone = bytes(edtPhone->text());
    content.faxLabel = bytes(lblFax->text());
    content.fax = bytes(edtFax->text());
    content.emailLabel = bytes(lblEMail->text());
    content.email = bytes(edtEMail->text());

    content.usersLabel = bytes(lblLicenseNo->text());
    content.users = edtLicenseNo->value();
    content.priceEachCaption = bytes(lblPriceEach->text());
    content.copiesLabel = bytes(lblCopyNoTxt->text());
    content.copies = edtCopyNo->value();
    content.copiesCaption = bytes(lblCopyNo->text());
    content.totalLabel = bytes(lblTotalTxt->text());
    content.orderTotal = OrderTotal;

    content.paymentTypeLabel = bytes(lblCardType->text());
    content.paymentType = bytes(cmbCardType->currentText());
    content.byCard = cmbCardType->currentIndex() > 0;
    content.cardNameLabel = bytes(lblCardName->text());
    content.cardName = bytes(edtCardName->text());
    content.cardNoLabel = bytes(lblCardNo->text());
    content.cardNo = bytes(edtCardNo->text());
    content.cardExpiryLabel = bytes(lblCardExpDt->text());
    content.cardExpiry = bytes(edtCardExpDt->text());

    content.commentsLabel = bytes(lblComments->text());
    content.commentLines = memoLines(edtComments);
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
    struct PageLoan
    {
        TPrnFrm &preview;
        ~PageLoan() { preview.PageMetafile = nullptr; }
    } loan{*PrnFrm};
    PrnFrm->PageMetafile = &page;
    PrnFrm->Printer = &printer;
    PrnFrm->exec();
}
