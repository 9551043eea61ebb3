// The print road without any printer: Print/Fax, the printer dialog, the preview at
// its scales, and printing into a PDF file that poppler reads back.
#include "ClosedLoopbackPort.h"
#include "MessageRecorder.h"
#include "ModalDriver.h"
#include "PdfText.h"
#include "PrintOrder.h"

#include "app/MainFrm.h"
#include "print/CurrentPrinter.h"
#include "print/PrinterSetup.h"
#include "print/PrnForm.h"

#include <QApplication>
#include <QComboBox>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

namespace {

// A preview showing, as the tests saw it.
struct PreviewVisit {
    QList<QSize> imageSizes; // after opening, then after each scale picked
    // Whether the preview was still showing right after its print button ran, read before the
    // driver rejects it.
    bool visibleAfterPrint = false;
};

// Emits activated by hand, as a user's pick would, since setCurrentIndex alone does not.
void pickScale(TPrnFrm &preview, int index)
{
    auto *scale = preview.findChild<QComboBox *>(QStringLiteral("Cb1"));
    scale->setCurrentIndex(index);
    Q_EMIT scale->activated(index);
}

QSize imageSize(const TPrnFrm &preview)
{
    return preview.findChild<QLabel *>(QStringLiteral("Image1"))->size();
}

// One word of `pdftotext -bbox`: its box in points.
struct PdfWord {
    QString text;
    QRectF box;
};

// Runs pdftotext with -bbox and pulls every word element from its output in document order, so the
// first entry is the page's first word; boxes are in points from the top left corner.
QList<PdfWord> pdfWords(const QString &file)
{
    QList<PdfWord> words;
    // Built once and reused; captures 1 to 4 are the box corners, 5 the word.
    static const QRegularExpression word(QString::fromLatin1(
        "<word xMin=\"([\\d.]+)\" yMin=\"([\\d.]+)\" xMax=\"([\\d.]+)\" yMax=\"([\\d.]+)\">([^<]*)</word>"));
    auto it = word.globalMatch(pdfText(file, {QStringLiteral("-bbox")}));
    while (it.hasNext()) {
        const auto m = it.next();
        words.append({m.captured(5), QRectF(QPointF(m.captured(1).toDouble(), m.captured(2).toDouble()),
                                            QPointF(m.captured(3).toDouble(), m.captured(4).toDouble()))});
    }
    return words;
}

}

class PrintRoadTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Each test gets a fresh recorder, form and preview, with no instruction window, so nothing
    // modal opens before the test drives Print/Fax.
    void init()
    {
        QVERIFY(dir_.isValid());
        messages_ = std::make_unique<MessageRecorder>();
        main_ = std::make_unique<TMainForm>();
        preview_ = std::make_unique<TPrnFrm>();
        main_->setPeers(preview_.get(), nullptr, nullptr); // no instruction window
        main_->show();
        QVERIFY(QTest::qWaitForWindowExposed(main_.get()));
        // A page of 8 by 11 inches without margins at 600 dpi: 4800 by 6600 printer pixels,
        // 768 by 1056 on a 96 dpi screen at 100%.
        QPrinter &printer = currentPrinter();
        // Cleared so a file name that an earlier test's dialog set on the printer returned by
        // currentPrinter() does not carry over.
        printer.setOutputFileName({});
        printer.setResolution(600);
        printer.setPageSize(QPageSize(QSizeF(8, 11), QPageSize::Inch));
        printer.setPageMargins(QMarginsF(0, 0, 0, 0));
        QCOMPARE(QSize(printer.width(), printer.height()), QSize(4800, 6600));
        // The preview sizes checked later assume a 96 dpi screen.
        QCOMPARE(preview_->logicalDpiY(), 96);
    }

    // An empty function puts the real printer dialog back for later tests; objects go in reverse
    // of their creation, so the recorder outlives the form and preview.
    void cleanup()
    {
        setPrinterSetupDialog({});
        preview_.reset();
        main_.reset();
        messages_.reset();
    }

    void printsTheOrderIntoAPdfFileFromThePreview()
    {
        typeOrder(*main_, true);
        messages_->clear();
        const MessageRecorder &messages = *messages_;
        const QString file = dir_.filePath(QStringLiteral("order.pdf"));
        int dialogRuns = 0;
        // Stands in for the printer dialog: it counts its runs and, by returning true as an
        // accepted dialog would, sends the job to a file in the test's folder.
        setPrinterSetupDialog([&](QPrinter &printer, QWidget *) {
            ++dialogRuns;
            printer.setOutputFileName(file);
            return true;
        });

        PreviewVisit visit;
        ModalDriver user([&](QWidget *modal) {
            auto *preview = qobject_cast<TPrnFrm *>(modal);
            QVERIFY(preview);
            visit.imageSizes << imageSize(*preview);
            // Index 0 is 10%, 5 is 100% and 2 is 25%; at 10% the 768 by 1056 page gives 76.8 by
            // 105.6, which the preview cuts to 76 by 105.
            for (int index : {0, 5, 2}) {
                pickScale(*preview, index);
                visit.imageSizes << imageSize(*preview);
            }
            preview->findChild<QToolButton *>(QStringLiteral("btnPrint"))->click();
            visit.visibleAfterPrint = preview->isVisible();
            preview->reject();
        });
        main_->findChild<QPushButton *>(QStringLiteral("btnPrint"))->click();

        // One dialog run across both the Print/Fax button and the preview's print button.
        QCOMPARE(dialogRuns, 1);
        // Opened at 50%, then 10%, 100% and 25%.
        QCOMPARE(visit.imageSizes, (QList<QSize>{{384, 528}, {76, 105}, {768, 1056}, {192, 264}}));
        QVERIFY(visit.visibleAfterPrint);
        QVERIFY2(messages.messages().isEmpty(), qPrintable(messages.messages().join('\n')));
        QCOMPARE(currentPrinter().pageLayout().orientation(), QPageLayout::Portrait);

        // Printed after choosing 25%, the page still fills the printable area.
        const QString text = pdfText(file, {QStringLiteral("-layout")});
        for (const QString &expected : printedCardOrderTexts())
            QVERIFY2(text.contains(expected), qPrintable(expected + QStringLiteral(" missing in:\n") + text));
        // The total appears twice on the page; 12 copies at 96.30 make 1155.60.
        QCOMPARE(text.count(QStringLiteral("US$1155.60")), 2);

        // Position and size on paper: the title 40 units (30 pt) into the printable area,
        // 50 units (37.5 pt) down, in a 10 pt bold face.
        const QList<PdfWord> words = pdfWords(file);
        QVERIFY(!words.isEmpty());
        // The printable rectangle in points, so the title's offset is measured from the margins;
        // with the zero margins set in init it starts at the paper's edge.
        const QRectF paint = currentPrinter().pageLayout().paintRectPoints();
        const PdfWord &title = words.first();
        QCOMPARE(title.text, QStringLiteral("Brevato"));
        QVERIFY2(qAbs(title.box.left() - (paint.left() + 30)) < 1.0, qPrintable(QString::number(title.box.left())));
        QVERIFY2(qAbs(title.box.top() - (paint.top() + 37.5)) < 1.5, qPrintable(QString::number(title.box.top())));
        QFont bold(QStringLiteral("Arial"));
        // Measured at a large pixel size and divided by 100, giving the width of a 10 pt face in
        // points more finely than measuring at size 10; the check allows 1% either way.
        bold.setPixelSize(1000);
        bold.setBold(true);
        const double expectedWidth = QFontMetricsF(bold).horizontalAdvance(QStringLiteral("Brevato")) / 100.0;
        QVERIFY2(qAbs(title.box.width() / expectedWidth - 1.0) < 0.01,
                 qPrintable(QStringLiteral("title word %1 pt wide, a 10 pt face gives %2")
                                .arg(title.box.width())
                                .arg(expectedWidth)));
    }

    // No setup function is installed, so the real QPrintDialog runs; with no scheduler reachable
    // it has no printers, and accepting it prints to the default PDF file, which the temporary
    // HOME puts in a private Documents folder.
    void theRealDialogWithoutPrintersPrintsIntoTheDocumentsFolder()
    {
        // Not by card, so the page shows the bank cheque wording and no signature line.
        typeOrder(*main_, false);
        int dialogs = 0;
        ModalDriver user([&](QWidget *modal) {
            if (auto *dialog = qobject_cast<QPrintDialog *>(modal)) {
                ++dialogs;
                dialog->accept();
            } else if (auto *preview = qobject_cast<TPrnFrm *>(modal)) {
                preview->findChild<QToolButton *>(QStringLiteral("btnPrint"))->click();
                preview->reject();
            }
        });
        main_->findChild<QPushButton *>(QStringLiteral("btnPrint"))->click();

        QCOMPARE(dialogs, 1);
        const QString file = defaultPdfFileName();
        QVERIFY(file.startsWith(QDir::homePath() + QStringLiteral("/Documents/")));
        const QString text = pdfText(file);
        QVERIFY2(text.contains(QStringLiteral("Please send this registration form with a bank check or money "
                                              "order payable to")),
                 qPrintable(text));
        QVERIFY(text.contains(QStringLiteral("Acme Widgets")));
        QVERIFY(!text.contains(QStringLiteral("Signature")));
    }

    // A file in a folder that does not exist makes the job fail; the form must say so in one
    // message naming the path and leave the preview open.
    void aFailedPrintJobIsReportedAndThePreviewStaysOpen()
    {
        typeOrder(*main_, false);
        messages_->clear();
        const MessageRecorder &messages = *messages_;
        setPrinterSetupDialog([](QPrinter &printer, QWidget *) {
            printer.setOutputFileName(QStringLiteral("/nonexistent-folder/order.pdf"));
            return true;
        });
        bool visibleAfterPrint = false;
        ModalDriver user([&](QWidget *modal) {
            auto *preview = qobject_cast<TPrnFrm *>(modal);
            QVERIFY(preview);
            preview->findChild<QToolButton *>(QStringLiteral("btnPrint"))->click();
            visibleAfterPrint = preview->isVisible();
            preview->reject();
        });
        main_->findChild<QPushButton *>(QStringLiteral("btnPrint"))->click();

        QVERIFY(visibleAfterPrint);
        QCOMPARE(messages.messages().size(), 1);
        QVERIFY2(messages.messages().first().contains(QStringLiteral("/nonexistent-folder/order.pdf")),
                 qPrintable(messages.messages().first()));
        QVERIFY(!QFileInfo::exists(QStringLiteral("/nonexistent-folder/order.pdf")));
    }

    // The setup function turns the page to landscape and then cancels; the preview still opens
    // both times in portrait at 50%, and the 100% picked the first time is not kept.
    void cancelOrLandscapeStillPreviewsAPortraitPageEachTimeAt50Percent()
    {
        typeOrder(*main_, false);
        setPrinterSetupDialog([](QPrinter &printer, QWidget *) {
            printer.setPageOrientation(QPageLayout::Landscape);
            return false; // cancelled
        });
        QList<QSize> opened;
        ModalDriver user([&](QWidget *modal) {
            auto *preview = qobject_cast<TPrnFrm *>(modal);
            QVERIFY(preview);
            opened << imageSize(*preview);
            pickScale(*preview, 5);
            preview->reject();
        });
        auto *print = main_->findChild<QPushButton *>(QStringLiteral("btnPrint"));
        print->click();
        print->click(); // a second Print/Fax composes anew and opens at 50% again

        QCOMPARE(opened.size(), 2);
        QCOMPARE(opened[0], opened[1]);
        QCOMPARE(opened[0], QSize(384, 528)); // portrait, at 50%
    }

    void noPreviewWithoutCompanyOrContact()
    {
        const MessageRecorder &messages = *messages_;
        int dialogs = 0;
        // Returns true whenever it is called, so the count alone shows whether validation let
        // printing reach the dialog.
        setPrinterSetupDialog([&](QPrinter &, QWidget *) { return ++dialogs > 0; });
        main_->findChild<QPushButton *>(QStringLiteral("btnPrint"))->click();
        // Nothing was typed, so validation stops at the company field before any dialog or
        // preview.
        QCOMPARE(messages.messages(), QStringList{QStringLiteral("The field \"Company\" needs to be filled.")});
        QCOMPARE(dialogs, 0);
    }

    // Starts from a valid card order, then replaces three fields with far more text than the page
    // can hold.
    void hugeAndStrangeInputIsComposedAndCutAtTheBottom()
    {
        typeOrder(*main_, true);
        messages_->clear();
        const MessageRecorder &messages = *messages_;
        // A name of 1 << 20, that is 1,048,576, characters.
        main_->findChild<QLineEdit *>(QStringLiteral("edtName"))->setText(QString(1 << 20, QLatin1Char('N')));
        QString comments;
        // 3000 lines mixing scripts, control characters and a tab, far more than one page fits.
        for (int i = 0; i < 3000; ++i)
            comments += QStringLiteral("Comment %1 \u4e2d\u6587 \u0627\u0644\u0639\u0631\u0628\u064a\u0629 "
                                       "\u00e9\u00e8 \x01\x7f\t end\n")
                            .arg(i);
        main_->findChild<QPlainTextEdit *>(QStringLiteral("edtComments"))->setPlainText(comments);
        // A company name with control characters and 5000 combining marks.
        main_->findChild<QLineEdit *>(QStringLiteral("edtCompany"))
            ->setText(QStringLiteral("Acme \x1b[31m\u202e Widgets ") + QString(5000, QChar(0x0301)));
        const QString file = dir_.filePath(QStringLiteral("huge.pdf"));
        setPrinterSetupDialog([&](QPrinter &printer, QWidget *) {
            printer.setOutputFileName(file);
            return true;
        });
        ModalDriver user([&](QWidget *modal) {
            auto *preview = qobject_cast<TPrnFrm *>(modal);
            QVERIFY(preview);
            preview->findChild<QToolButton *>(QStringLiteral("btnPrint"))->click();
            preview->reject();
        });
        main_->findChild<QPushButton *>(QStringLiteral("btnPrint"))->click();

        QVERIFY2(messages.messages().isEmpty(), qPrintable(messages.messages().join('\n')));
        const QString text = pdfText(file);
        // Early text prints and late text does not: what falls past the page's bottom is dropped,
        // not carried to a second page.
        QVERIFY(text.contains(QStringLiteral("Customer")));
        QVERIFY(text.contains(QStringLiteral("Comment 1 ")));
        QVERIFY(!text.contains(QStringLiteral("Comment 2999"))); // below the bottom edge
        QVERIFY(!text.contains(QStringLiteral("Payment Instruction")));
    }

private:
    // One folder for the whole test object; every test's PDF files go here and are removed with
    // it.
    QTemporaryDir dir_;
    std::unique_ptr<MessageRecorder> messages_; // the volume discount note among them
    std::unique_ptr<TMainForm> main_;
    std::unique_ptr<TPrnFrm> preview_;
};

// All of this is set before QApplication and the first printer object exists.
int main(int argc, char **argv)
{
    // No printer and no scheduler: only printing to a file is possible. The user's
    // documents folder is a private one.
    QTemporaryDir home;
    qputenv("HOME", home.path().toLocal8Bit());
    // Unset so the configuration folder also falls under the temporary home.
    qunsetenv("XDG_CONFIG_HOME");
    // Kept until main returns; pointing CUPS_SERVER at its port leaves the tests with no scheduler
    // and so no printers.
    const ClosedLoopbackPort noScheduler;
    qputenv("CUPS_SERVER", QByteArray("127.0.0.1:") + QByteArray::number(noScheduler.port()));
    QApplication app(argc, argv);
    PrintRoadTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "PrintRoadTest.moc"
