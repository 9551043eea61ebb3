// Print/Fax end to end through a real CUPS scheduler: the program's windows as they
// start, the printer dialog accepted on the scheduler's queue, the page printed from
// the preview and read back from the queue's output.
#include "CupsServer.h"
#include "MessageRecorder.h"
#include "ModalDriver.h"
#include "PdfText.h"
#include "PrintOrder.h"

#include "app/FormSet.h"
#include "app/MainFrm.h"
#include "print/CurrentPrinter.h"
#include "print/PrnForm.h"

#include <QApplication>
#include <QFile>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

class PrintCupsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        cups_ = std::make_unique<CupsServer>(QStringLiteral("brevato_test_pdf"));
        QVERIFY2(cups_->isRunning(), qPrintable(cups_->error()));
        // Before the first printer object: the print plugin asks this scheduler only.
        qputenv("CUPS_SERVER", cups_->address().toLocal8Bit());
    }

    void cleanupTestCase() { cups_.reset(); }

    void printFaxPrintsTheOrderOnTheQueue()
    {
        MessageRecorder messages;
        FormSet forms;
        TMainForm &main = forms.mainForm();

        QString dialogPrinter;
        bool instructionClosed = false;
        int previews = 0;
        ModalDriver user([&](QWidget *modal) {
            if (auto *dialog = qobject_cast<QPrintDialog *>(modal)) {
                dialog->accept();
                dialogPrinter = dialog->printer()->printerName();
            } else if (auto *preview = qobject_cast<TPrnFrm *>(modal)) {
                ++previews;
                preview->findChild<QToolButton *>(QStringLiteral("btnPrint"))->click();
                preview->reject();
            } else {
                // The instruction window that opens once after start.
                instructionClosed = true;
                modal->close();
            }
        });
        main.show();
        QTRY_VERIFY(instructionClosed);

        typeOrder(main, true);
        messages.clear();
        main.findChild<QPushButton *>(QStringLiteral("btnPrint"))->click();

        QCOMPARE(previews, 1);
        QVERIFY2(messages.messages().isEmpty(), qPrintable(messages.messages().join('\n')));
        QCOMPARE(dialogPrinter, QStringLiteral("brevato_test_pdf"));
        QCOMPARE(currentPrinter().outputFormat(), QPrinter::NativeFormat);

        QVERIFY(cups_->waitUntilIdle(30000));
        QTRY_VERIFY_WITH_TIMEOUT(QFile(cups_->outputFile()).size() > 0, 10000);
        const QString text = pdfText(cups_->outputFile(), {QStringLiteral("-layout")});
        for (const QString &expected : printedCardOrderTexts())
            QVERIFY2(text.contains(expected), qPrintable(expected + QStringLiteral(" missing in:\n") + text));
    }

private:
    std::unique_ptr<CupsServer> cups_;
};

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    PrintCupsTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "PrintCupsTest.moc"
