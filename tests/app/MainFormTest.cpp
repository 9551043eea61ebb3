#include "app/MainFrm.h"
#include "mail/InstrcFrm.h"
#include "platform/Help.h"
#include "platform/MessageBox.h"

#include "MessageRecorder.h"

#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>

#include <memory>

namespace {

constexpr const char *Title = "Brevato V3 Registration Form";

template <typename T> T *control(QWidget &form, const char *name)
{
    T *found = form.findChild<T *>(QLatin1String(name));
    if (!found)
        qFatal("no control %s", name);
    return found;
}

// Waits until the 50 ms quantity timer has ticked.
void waitForTick()
{
    QTest::qWait(TMainForm::QuantityDelayMs * 3);
}

}

class MainFormTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void resetFillsTheFormAndPricesOneCopy();
    void agentChangeReturnsToBankCheckKeepingCardTexts();
    void cardFieldsFollowThePaymentType();
    void aBurstOfQuantityChangesComputesOnce();
    void volumeMessageShowsWhenCopiesLeaveOne();
    void buttonsRunTheirChecks();
    void instructionWindowOpensOnceAfterTheFirstPrice();
    void helpFileLiesBesideTheProgram();
    void helpFromTheInstructionWindowIsNotBlocked();
    void pastedMegabyteIsKept();

private:
    std::unique_ptr<TMainForm> form_;
    std::unique_ptr<MessageRecorder> messages_;
};

void MainFormTest::initTestCase()
{
    platform::setApplicationTitle(QString::fromLatin1(Title));
}

void MainFormTest::init()
{
    messages_ = std::make_unique<MessageRecorder>();
    form_ = std::make_unique<TMainForm>();
    form_->show();
    waitForTick();
}

void MainFormTest::cleanup()
{
    form_.reset();
    messages_.reset();
}

void MainFormTest::resetFillsTheFormAndPricesOneCopy()
{
    TMainForm &form = *form_;
    QCOMPARE(form.windowTitle(), QString::fromLatin1(Title));
    QCOMPARE(form.size(), QSize(632, 423));

    auto *agent = control<QComboBox>(form, "cmbAgent");
    QCOMPARE(agent->count(), 1);
    QCOMPARE(agent->currentText(), QStringLiteral("Australia"));
    QCOMPARE(control<QPlainTextEdit>(form, "edtAgentAddr")->toPlainText().split('\n').size(), 4);

    auto *payment = control<QComboBox>(form, "cmbCardType");
    const QStringList expected{"Bank Check/ Money Order", "VISA Card", "Master Card", "Bank card (Australia/NZ only)"};
    QStringList items;
    for (int i = 0; i < payment->count(); ++i)
        items << payment->itemText(i);
    QCOMPARE(items, expected);
    QCOMPARE(payment->currentIndex(), 0);

    QCOMPARE(control<QLabel>(form, "lblPriceEach")->text(), QStringLiteral("US$49.00 each"));
    QCOMPARE(control<QLabel>(form, "lblCopyNo")->text(), QStringLiteral("X 1"));
    QCOMPARE(control<QLabel>(form, "lblTotal")->text(), QStringLiteral("= US$49.00"));
    QCOMPARE(form.OrderTotal, 49.0);
    QVERIFY(messages_->messages().isEmpty());

    // Typing and showing the window again resets it.
    control<QLineEdit>(form, "edtCompany")->setText("Acme");
    control<QSpinBox>(form, "edtCopyNo")->setValue(7);
    waitForTick();
    form.hide();
    form.show();
    waitForTick();
    QVERIFY(control<QLineEdit>(form, "edtCompany")->text().isEmpty());
    QCOMPARE(control<QSpinBox>(form, "edtCopyNo")->value(), 1);
    QCOMPARE(control<QLabel>(form, "lblCopyNo")->text(), QStringLiteral("X 1"));
}

void MainFormTest::agentChangeReturnsToBankCheckKeepingCardTexts()
{
    TMainForm &form = *form_;
    auto *payment = control<QComboBox>(form, "cmbCardType");
    payment->setCurrentIndex(1);
    form.cmbCardTypeChange();
    control<QLineEdit>(form, "edtCardName")->setText("J Citizen");
    control<QLineEdit>(form, "edtCardNo")->setText("4111 1111 1111 1111");

    form.cmbAgentChange();

    QCOMPARE(payment->currentIndex(), 0);
    QVERIFY(!control<QLineEdit>(form, "edtCardName")->isEnabled());
    QCOMPARE(control<QLineEdit>(form, "edtCardName")->text(), QStringLiteral("J Citizen"));
    QCOMPARE(control<QLineEdit>(form, "edtCardNo")->text(), QStringLiteral("4111 1111 1111 1111"));
}

void MainFormTest::cardFieldsFollowThePaymentType()
{
    TMainForm &form = *form_;
    const char *cardFields[] = {"edtCardName", "edtCardNo", "edtCardExpDt", "lblCardName", "lblCardNo", "lblCardExpDt"};
    auto *payment = control<QComboBox>(form, "cmbCardType");
    for (const int index : {1, 0, 3, 0}) {
        payment->setCurrentIndex(index);
        form.cmbCardTypeChange();
        for (const char *name : cardFields)
            QCOMPARE(control<QWidget>(form, name)->isEnabled(), index > 0);
        QVERIFY(control<QLabel>(form, "Label1")->isEnabled());
    }
}

void MainFormTest::aBurstOfQuantityChangesComputesOnce()
{
    TMainForm &form = *form_;
    auto *copies = control<QSpinBox>(form, "edtCopyNo");
    auto *users = control<QSpinBox>(form, "edtLicenseNo");
    // 1 -> 5 -> 1 within one period: the tick sees only the last value, so the
    // customer is not told of volume discounts.
    copies->setValue(5);
    users->setValue(3);
    copies->setValue(1);
    users->setValue(2);
    QCOMPARE(control<QLabel>(form, "lblPriceEach")->text(), QStringLiteral("US$49.00 each")); // not yet
    waitForTick();
    QVERIFY(messages_->messages().isEmpty());
    QCOMPARE(control<QLabel>(form, "lblPriceEach")->text(), QStringLiteral("US$79.00 each"));
    QCOMPARE(control<QLabel>(form, "lblTotal")->text(), QStringLiteral("= US$79.00"));

    // Typing digits one by one into the copies field: "1" -> "12" gives one computation.
    copies->selectAll();
    QTest::keyClicks(copies, "12");
    waitForTick();
    QCOMPARE(messages_->messages().size(), 1);
    QCOMPARE(control<QLabel>(form, "lblCopyNo")->text(), QStringLiteral("X12 - Dis 10.0%"));
    QCOMPARE(form.OrderTotal, 12 * 79 * 0.9);
}

void MainFormTest::volumeMessageShowsWhenCopiesLeaveOne()
{
    TMainForm &form = *form_;
    auto *copies = control<QSpinBox>(form, "edtCopyNo");
    QString priceWhileShown;
    QString copiesWhileShown;
    platform::setMessageHandler([&](platform::MessageKind, const QString &text) {
        messages_->clear();
        priceWhileShown = control<QLabel>(form, "lblPriceEach")->text();
        copiesWhileShown = control<QLabel>(form, "lblCopyNo")->text();
        QVERIFY(text.contains("5 to 9 copies: 5% off"));
    });
    copies->setValue(5);
    waitForTick();
    // The new price shows while the copies caption still shows the old value.
    QCOMPARE(priceWhileShown, QStringLiteral("US$46.55 each"));
    QCOMPARE(copiesWhileShown, QStringLiteral("X 1"));

    int shown = 0;
    platform::setMessageHandler([&](platform::MessageKind, const QString &) { ++shown; });
    for (const int value : {9, 1, 4, 1, 2}) {
        copies->setValue(value);
        waitForTick();
    }
    QCOMPARE(shown, 2); // at 4 and at 2
    control<QSpinBox>(form, "edtLicenseNo")->setValue(9);
    waitForTick();
    QCOMPARE(shown, 2);
}

void MainFormTest::buttonsRunTheirChecks()
{
    TMainForm &form = *form_;
    QTest::mouseClick(control<QPushButton>(form, "btnPrint"), Qt::LeftButton);
    QTest::mouseClick(control<QPushButton>(form, "btnEmail"), Qt::LeftButton);
    const QString companyMissing = QStringLiteral("The field \"Company\" needs to be filled.");
    QCOMPARE(messages_->messages(), QStringList({companyMissing, companyMissing}));

    messages_->clear();
    control<QLineEdit>(form, "edtCompany")->setText("Acme");
    control<QLineEdit>(form, "edtEMail")->setText("buyer@example.com");
    QTest::mouseClick(control<QPushButton>(form, "btnEmail"), Qt::LeftButton);
    QCOMPARE(messages_->messages(),
             QStringList({QStringLiteral("At least one of the fields: Telephone or Facsimile must be filled.")}));

    messages_->clear();
    control<QLineEdit>(form, "edtPhone")->setText("555 0100");
    QTest::mouseClick(control<QPushButton>(form, "btnEmail"), Qt::LeftButton);
    QCOMPARE(messages_->messages(),
             QStringList({QStringLiteral("You need to select a credit card in the field 'Payment Type'.")}));
    QCOMPARE(form.OrderDateText, TMainForm::todayText());
}

void MainFormTest::instructionWindowOpensOnceAfterTheFirstPrice()
{
    auto form = std::make_unique<TMainForm>();
    TInstructionForm instruction;
    form->setPeers(nullptr, nullptr, &instruction);

    int opened = 0;
    QString priceWhenOpened;
    QTimer closer;
    closer.setInterval(5);
    connect(&closer, &QTimer::timeout, this, [&] {
        if (QApplication::activeModalWidget() == &instruction) {
            ++opened;
            priceWhenOpened = control<QLabel>(*form, "lblPriceEach")->text();
            QTest::keyClick(&instruction, Qt::Key_Return); // Enter presses Close
        }
    });
    closer.start();

    form->show();
    QTRY_COMPARE(opened, 1);
    QCOMPARE(priceWhenOpened, QStringLiteral("US$49.00 each"));
    QTRY_VERIFY(!instruction.isVisible());

    control<QSpinBox>(*form, "edtLicenseNo")->setValue(4);
    waitForTick();
    form->hide();
    form->show();
    waitForTick();
    QCOMPARE(opened, 1);
}

void MainFormTest::helpFileLiesBesideTheProgram()
{
    QCOMPARE(platform::helpFile(), QCoreApplication::applicationDirPath() + QStringLiteral("/Regthlp.hlp>general"));

    form_->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(form_.get()));
    QTest::keyClick(control<QLineEdit>(*form_, "edtName"), Qt::Key_F1);
    QWidget *help = nullptr;
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (window->objectName() == QLatin1String("general") && window->isVisible())
            help = window;
    }
    QVERIFY(help);
    auto *browser = help->findChild<QTextBrowser *>();
    QVERIFY(browser);
    QVERIFY(browser->toPlainText().contains(QStringLiteral("Filling in the registration form")));
    help->close();
}

void MainFormTest::helpFromTheInstructionWindowIsNotBlocked()
{
    TInstructionForm instruction;
    QWidget *helpOnTop = nullptr;
    QTimer::singleShot(0, &instruction, [&] {
        instruction.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&instruction));
        QTest::keyClick(&instruction, Qt::Key_F1);
        helpOnTop = QApplication::activeModalWidget();
        if (helpOnTop)
            helpOnTop->close();
        instruction.close();
    });
    instruction.exec();
    QVERIFY(helpOnTop);
    QCOMPARE(helpOnTop->objectName(), QStringLiteral("general"));

    // From the main window it opens beside the form again, not modal.
    QTest::keyClick(control<QLineEdit>(*form_, "edtName"), Qt::Key_F1);
    QWidget *help = QApplication::activeModalWidget();
    QVERIFY(!help);
}

void MainFormTest::pastedMegabyteIsKept()
{
    TMainForm &form = *form_;
    const QString megabyte(1 << 20, QLatin1Char('x'));
    auto *company = control<QLineEdit>(form, "edtCompany");
    company->setText(megabyte);
    QCOMPARE(company->text().size(), megabyte.size());
    auto *cardNo = control<QLineEdit>(form, "edtCardNo");
    cardNo->setText(megabyte);
    QCOMPARE(cardNo->text().size(), megabyte.size());
    const QString anyScript = QString::fromUtf8("\xe2\x98\x8e \x01\x7f \xd0\x96");
    control<QLineEdit>(form, "edtPhone")->setText(anyScript);
    QTest::mouseClick(control<QPushButton>(form, "btnEmail"), Qt::LeftButton);
    QCOMPARE(messages_->messages(), QStringList({QStringLiteral("The field E-mail must be filled.")}));
    QCOMPARE(company->text(), megabyte);
    QCOMPARE(control<QLineEdit>(form, "edtPhone")->text(), anyScript);
}

QTEST_MAIN(MainFormTest)
#include "MainFormTest.moc"
