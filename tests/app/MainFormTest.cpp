/*
 * Drives the registration main form through Qt Test and checks what the user sees. Before each
 * test, init makes a fresh TMainForm, shows it and waits for its first price computation. A
 * QSignalSpy on priceComputed counts computations and a MessageRecorder collects every message
 * shown to the user. cleanup closes any help window and releases the spy, form and recorder in
 * that order. The helpers find named child controls, find the visible help window and the help
 * anchor its view stands at, and run dialogs modally with a deferred action. The tests cover
 * captions and totals, field limits, payment-type enabling, grouped price computation, check
 * messages, the order date, the instruction window, help-file handling and very long pasted text.
 */
#include "app/MainFrm.h"
#include "mail/EMailFrm.h"
#include "mail/InstrcFrm.h"
#include "platform/Help.h"
#include "platform/MessageBox.h"

#include "MessageRecorder.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSet>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTimer>

#include <functional>
#include <memory>

namespace {

// The application title set once in initTestCase; the first test expects the form's window title
// to equal it.
const QString Title = QStringLiteral("Brevato V3 Registration Form");

// Looks up a child widget by object name; qFatal aborts the whole test run, not just the current
// test, so a renamed control stops every test after it.
template <typename T> T *control(QWidget &form, const char *name)
{
    T *found = form.findChild<T *>(QLatin1String(name));
    if (!found)
        qFatal("no control %s", name);
    return found;
}

// The visible help window, or none.
QWidget *shownHelpWindow()
{
    // The help window is told apart from other top-level widgets only by its object name "general"
    // and by being visible.
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (window->objectName() == QLatin1String("general") && window->isVisible())
            return window;
    }
    return nullptr;
}

// Where the help browser's view must stand to show the anchor at its top (the view
// cannot scroll past its end).
int scrollPositionOf(QTextBrowser &browser, const QString &anchor)
{
    QTextDocument *document = browser.document();
    // Walks every fragment of every block, because an anchor name is a property of a fragment's
    // character format, not of the block.
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        for (auto fragment = block.begin(); !fragment.atEnd(); ++fragment) {
            if (fragment.fragment().charFormat().anchorNames().contains(anchor)) {
                // The block's top in document layout coordinates. Clamping it to the scroll bar's
                // maximum matters: with a top of 900 and a maximum of 700, the view can only reach
                // 700.
                const int top = qRound(document->documentLayout()->blockBoundingRect(block).top());
                return qMin(top, browser.verticalScrollBar()->maximum());
            }
        }
    }
    // A missing anchor aborts the run, because no scroll position can stand in for it.
    qFatal("no anchor %s in the help file", qPrintable(anchor));
}

// The anchor of the help file that the help window's view stands at.
QString helpPosition()
{
    // Returns readable text instead of null so that a failing QTRY_COMPARE prints where the view
    // stands.
    QWidget *help = shownHelpWindow();
    if (!help)
        return QStringLiteral("(no help window)");
    auto *browser = help->findChild<QTextBrowser *>();
    const int position = browser->verticalScrollBar()->value();
    // Anchors are tried in this order and the first one at the current position wins. Two anchors
    // clamped to the same end position would be indistinguishable, so helpOpensAtEachWindowsTopic
    // first checks that all four positions differ.
    for (const char *anchor : {"contents", "context-5", "context-4", "context-2"}) {
        if (scrollPositionOf(*browser, QLatin1String(anchor)) == position)
            return QLatin1String(anchor);
    }
    return QStringLiteral("(between topics at %1)").arg(position);
}

// Runs the dialog modally and hands it to the action once it is up; the action
// closes it.
void whileModal(QDialog &dialog, const std::function<void()> &action)
{
    // A zero-delay single shot runs only once exec has started its event loop. With the dialog as
    // context object, the call is dropped if the dialog is destroyed first.
    QTimer::singleShot(0, &dialog, [&] {
        dialog.activateWindow();
        // The action runs only if the dialog became active; the dialog is closed either way so
        // exec always returns.
        if (QTest::qWaitForWindowActive(&dialog))
            action();
        dialog.close();
    });
    // Blocks in the dialog's own event loop until the deferred call closes it.
    dialog.exec();
}

}

// Qt Test runs these private slots in declaration order, calling init before and cleanup after
// each one; every slot ending in _data supplies the rows for the test of the same name.
class MainFormTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void resetFillsTheFormAndPricesOneCopy();
    void quantityFieldsKeepTheirLimits();
    void agentChangeReturnsToBankCheckKeepingCardTexts();
    void cardFieldsFollowThePaymentType();
    void aBurstOfQuantityChangesComputesOnce();
    void volumeMessageShowsWhenCopiesLeaveOne();
    void everyCheckMessageReadsAsWritten_data();
    void everyCheckMessageReadsAsWritten();
    void emailPressRefreshesTheDateEvenWhenAChecksFails();
    void instructionWindowOpensOnceAfterTheFirstPrice();
    void helpFileLiesBesideTheProgram();
    void helpFileMissingOrUnreadableIsTold_data();
    void helpFileMissingOrUnreadableIsTold();
    void helpOpensAtEachWindowsTopic();
    void helpFromTheInstructionWindowIsNotBlocked();
    void pastedMegabyteIsKept();

private:
    // Waits until ComputePrice has run this many times since the form was made.
    bool computedTimes(int count);

    // The form under test, rebuilt for every test so that no field text or count carries over.
    std::unique_ptr<TMainForm> form_;
    // Counts priceComputed emissions since the form was made, including the one from the first
    // show, so each test starts at 1.
    std::unique_ptr<QSignalSpy> computed_;
    // Made before the form so that messages raised while the form is built or first shown are
    // recorded.
    std::unique_ptr<MessageRecorder> messages_;
};

void MainFormTest::initTestCase()
{
    platform::setApplicationTitle(Title);
}

void MainFormTest::init()
{
    messages_ = std::make_unique<MessageRecorder>();
    form_ = std::make_unique<TMainForm>();
    // The spy is attached before show; otherwise the first computation would be missed and every
    // count would be off by one.
    computed_ = std::make_unique<QSignalSpy>(form_.get(), &TMainForm::priceComputed);
    form_->show();
    QTRY_COMPARE(computed_->count(), 1);
}

void MainFormTest::cleanup()
{
    if (QWidget *help = shownHelpWindow())
        help->close();
    // The spy goes before the form whose signal it watches, and the recorder goes last so that
    // messages raised while the form is torn down are still caught.
    computed_.reset();
    form_.reset();
    messages_.reset();
}

// The exact comparison after the wait makes an extra computation fail instead of quietly passing.
bool MainFormTest::computedTimes(int count)
{
    // QTRY_* would return from this helper on failure; wait on the condition instead.
    return QTest::qWaitFor([&] { return computed_->count() >= count; }, 10000) && computed_->count() == count;
}

void MainFormTest::resetFillsTheFormAndPricesOneCopy()
{
    TMainForm &form = *form_;
    QCOMPARE(form.windowTitle(), Title);
    // The form is checked at a fixed size of 632 by 423.
    QCOMPARE(form.size(), QSize(632, 423));

    auto *agent = control<QComboBox>(form, "cmbAgent");
    QCOMPARE(agent->count(), 1);
    QCOMPARE(agent->currentText(), QStringLiteral("Australia"));
    // The agent address is expected to span four lines.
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
    // Seven copies fall in the 5% band; the caption pads the percentage, hence the two spaces in
    // "Dis  5.0%".
    control<QSpinBox>(form, "edtCopyNo")->setValue(7);
    QVERIFY(computedTimes(2));
    QCOMPARE(control<QLabel>(form, "lblCopyNo")->text(), QStringLiteral("X7 - Dis  5.0%"));
    form.hide();
    form.show();
    // Showing the form again triggers a third computation, and with it the reset of typed fields
    // and quantities.
    QVERIFY(computedTimes(3));
    QVERIFY(control<QLineEdit>(form, "edtCompany")->text().isEmpty());
    QCOMPARE(control<QSpinBox>(form, "edtCopyNo")->value(), 1);
    QCOMPARE(control<QLabel>(form, "lblCopyNo")->text(), QStringLiteral("X 1"));
}

void MainFormTest::quantityFieldsKeepTheirLimits()
{
    TMainForm &form = *form_;
    auto *users = control<QSpinBox>(form, "edtLicenseNo");
    auto *copies = control<QSpinBox>(form, "edtCopyNo");
    QCOMPARE(users->minimum(), 1);
    QCOMPARE(users->maximum(), 99);
    QCOMPARE(copies->minimum(), 1);
    QCOMPARE(copies->maximum(), 9999);

    // Typed digits that would pass the limit are not taken, nor are letters.
    struct Typed {
        QSpinBox *field;
        const char *keys;
        int value;
    };
    // "150" keeps 15 because 150 is above 99; "99x9" keeps 99 because the letter and the extra
    // digit are refused; "123456" keeps 1234 because 12345 is above 9999; "9999" reaches the
    // maximum exactly.
    for (const Typed &typed : {Typed{users, "150", 15}, Typed{users, "99x9", 99}, Typed{copies, "123456", 1234},
                               Typed{copies, "9999", 9999}}) {
        typed.field->setFocus();
        typed.field->selectAll();
        QTest::keyClicks(typed.field, QLatin1String(typed.keys));
        QCOMPARE(typed.field->value(), typed.value);
    }
    // Below the limit: the field comes back to the nearest limit when the user leaves it.
    form.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    users->setFocus();
    users->selectAll();
    // "0" is accepted as text in progress; it becomes the minimum, 1, only when focus leaves.
    QTest::keyClicks(users, QStringLiteral("0"));
    QCOMPARE(users->text(), QStringLiteral("0"));
    QTest::keyClick(users, Qt::Key_Tab);
    QVERIFY(!users->hasFocus());
    QCOMPARE(users->text(), QStringLiteral("1"));
    QCOMPARE(users->value(), 1);
}

void MainFormTest::agentChangeReturnsToBankCheckKeepingCardTexts()
{
    TMainForm &form = *form_;
    auto *payment = control<QComboBox>(form, "cmbCardType");
    payment->setCurrentIndex(1);
    // The change handler is called directly after setCurrentIndex, as in the other tests, so the
    // card fields are enabled before their texts are set.
    form.cmbCardTypeChange();
    control<QLineEdit>(form, "edtCardName")->setText("J Citizen");
    control<QLineEdit>(form, "edtCardNo")->setText("4111 1111 1111 1111");

    // Changing the agent must put payment back to bank check and disable the card fields while
    // keeping their texts.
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
    // The indices alternate between cards and bank check, so each switch is checked in both
    // directions, including card index 3.
    for (const int index : {1, 0, 3, 0}) {
        payment->setCurrentIndex(index);
        form.cmbCardTypeChange();
        for (const char *name : cardFields)
            QCOMPARE(control<QWidget>(form, name)->isEnabled(), index > 0);
        // Label1 stays enabled whatever the payment type.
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
    // Four changes, one computation: the count goes from 1 to exactly 2.
    QVERIFY(computedTimes(2));
    QVERIFY(messages_->messages().isEmpty());
    // Two users price at US$49.00 more than... rather, at US$79.00 each; with one copy, the total
    // equals the price each.
    QCOMPARE(control<QLabel>(form, "lblPriceEach")->text(), QStringLiteral("US$79.00 each"));
    QCOMPARE(control<QLabel>(form, "lblTotal")->text(), QStringLiteral("= US$79.00"));

    // Typing digits one by one into the copies field: 5 -> "1" -> "12" is computed
    // once. A computation at "1" would show the volume message on the way to 12.
    copies->setValue(5);
    QVERIFY(computedTimes(3));
    messages_->clear();
    copies->setFocus();
    copies->selectAll();
    // selectAll makes the first key replace 5 with "1", then "12" follows, all within one period.
    QTest::keyClicks(copies, QStringLiteral("12"));
    QTRY_COMPARE(control<QLabel>(form, "lblCopyNo")->text(), QStringLiteral("X12 - Dis 10.0%"));
    // Exactly one computation for the two keystrokes: count 3 becomes 4.
    QCOMPARE(computed_->count(), 4);
    QVERIFY(messages_->messages().isEmpty());
    // 12 copies at US$79.00 less 10% make 853.20.
    QCOMPARE(form.OrderTotal, 12 * 79 * 0.9);
}

void MainFormTest::volumeMessageShowsWhenCopiesLeaveOne()
{
    TMainForm &form = *form_;
    auto *copies = control<QSpinBox>(form, "edtCopyNo");
    QString priceWhileShown;
    QString copiesWhileShown;
    // The handler runs while the message is up, so it captures the captions as they stand at that
    // moment.
    platform::setMessageHandler([&](platform::MessageKind, const QString &text) {
        messages_->clear();
        priceWhileShown = control<QLabel>(form, "lblPriceEach")->text();
        copiesWhileShown = control<QLabel>(form, "lblCopyNo")->text();
        QVERIFY(text.contains("5 to 9 copies: 5% off"));
    });
    copies->setValue(5);
    QVERIFY(computedTimes(2));
    // The new price shows while the copies caption still shows the old value.
    QCOMPARE(priceWhileShown, QStringLiteral("US$46.55 each"));
    QCOMPARE(copiesWhileShown, QStringLiteral("X 1"));

    int shown = 0;
    platform::setMessageHandler([&](platform::MessageKind, const QString &) { ++shown; });
    int computations = 2;
    // From 5 copies: 9 and 1 show nothing, 4 leaves a single copy, 1 shows nothing, 2 leaves a
    // single copy again, which makes two messages.
    for (const int value : {9, 1, 4, 1, 2}) {
        copies->setValue(value);
        QVERIFY(computedTimes(++computations));
    }
    QCOMPARE(shown, 2); // at 4 and at 2
    // Changing only the users while copies stay at 2 must not show the message again.
    control<QSpinBox>(form, "edtLicenseNo")->setValue(9);
    QVERIFY(computedTimes(++computations));
    QCOMPARE(shown, 2);
}

void MainFormTest::everyCheckMessageReadsAsWritten_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QStringList>("fields"); // name=text pairs; cmbCardType=index
    QTest::addColumn<QString>("message");

    // Company, phone and e-mail together pass the contact rules of both the print and the e-mail
    // checks.
    const QStringList contact{"edtCompany=Acme", "edtPhone=555 0100", "edtEMail=buyer@example.com"};
    const QStringList card = contact + QStringList{"cmbCardType=1", "edtCardName=J Citizen"};
    // Each row gives the button to press, the fields to fill and the one message expected; the
    // fields left empty decide which check fails first.
    QTest::newRow("M1") << "btnPrint" << QStringList{} << "The field \"Company\" needs to be filled.";
    QTest::newRow("M2") << "btnPrint" << QStringList{"edtCompany=Acme"}
                        << "At least one of the fields: Telephone, Facsimile or E-mail must be filled.";
    QTest::newRow("M3") << "btnEmail" << QStringList{"edtCompany=Acme", "edtEMail=buyer@example.com"}
                        << "At least one of the fields: Telephone or Facsimile must be filled.";
    QTest::newRow("M4") << "btnEmail" << QStringList{"edtCompany=Acme", "edtFax=555 0101"}
                        << "The field E-mail must be filled.";
    QTest::newRow("M5") << "btnPrint" << (contact + QStringList{"cmbCardType=2"})
                        << "The field 'Name on Card' must be filled.";
    QTest::newRow("M6") << "btnEmail" << card << "The field 'Credit Card No' must be filled.";
    QTest::newRow("M7") << "btnPrint" << (card + QStringList{"edtCardNo=4111 1111 1111 1111"})
                        << "The field 'Expiration Date' must be filled.";
    // Bank check passes for print but is refused on the e-mail route.
    QTest::newRow("M8") << "btnEmail" << contact << "You need to select a credit card in the field 'Payment Type'.";
    QTest::newRow("M9") << "btnEmail" << (card + QStringList{"edtCardNo=1234-5678", "edtCardExpDt=12/29"})
                        << "Invalid credit card number.  Please check and re-enter credit card no.";
}

void MainFormTest::everyCheckMessageReadsAsWritten()
{
    QFETCH(QString, button);
    QFETCH(QStringList, fields);
    QFETCH(QString, message);
    TMainForm &form = *form_;
    for (const QString &field : fields) {
        const QString name = field.section(QLatin1Char('='), 0, 0);
        // section with only a start index takes everything after the first '=', so a text that
        // contains '=' is kept whole.
        const QString text = field.section(QLatin1Char('='), 1);
        if (name == QLatin1String("cmbCardType")) {
            control<QComboBox>(form, "cmbCardType")->setCurrentIndex(text.toInt());
            form.cmbCardTypeChange();
        } else {
            control<QLineEdit>(form, name.toLatin1().constData())->setText(text);
        }
    }
    QTest::mouseClick(control<QPushButton>(form, button.toLatin1().constData()), Qt::LeftButton);
    // Exactly one message: the checks stop at the first one that fails.
    QCOMPARE(messages_->messages(), QStringList{message});
}

void MainFormTest::emailPressRefreshesTheDateEvenWhenAChecksFails()
{
    TMainForm &form = *form_;
    // A stale date and a fixed clock make any refresh visible: a refresh turns the text into 5
    // March 2027.
    form.OrderDateText = QStringLiteral("1-Jan-1999");
    form.currentDate = [] { return QDate(2027, 3, 5); };
    QTest::mouseClick(control<QPushButton>(form, "btnPrint"), Qt::LeftButton);
    QCOMPARE(form.OrderDateText, QStringLiteral("1-Jan-1999")); // the print road leaves it

    QTest::mouseClick(control<QPushButton>(form, "btnEmail"), Qt::LeftButton);
    // The e-mail button refreshes the date before its checks, so the date changes even though the
    // missing company makes both presses fail.
    QCOMPARE(messages_->messages().size(), 2); // the company is missing both times
    // No leading zero, the locale's short month: the test runs in English and in German.
    const bool german = qEnvironmentVariableIsSet("BREVATO_EXPECT_DECIMAL_COMMA");
    QCOMPARE(form.OrderDateText, german ? QStringLiteral("5-März-2027") : QStringLiteral("5-Mar-2027"));
}

void MainFormTest::instructionWindowOpensOnceAfterTheFirstPrice()
{
    // A separate form is used because the instruction peer must be set before the form is first
    // shown; the form made by init has already been shown.
    auto form = std::make_unique<TMainForm>();
    QSignalSpy computed(form.get(), &TMainForm::priceComputed);
    TInstructionForm instruction;
    form->setPeers(nullptr, nullptr, &instruction);

    int opened = 0;
    QString priceWhenOpened;
    // The instruction window runs modally and blocks, so a 5 ms timer polls for it as the active
    // modal widget and closes it with Return.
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
    // It opens only after the first price is on screen, showing the one-user price.
    QCOMPARE(priceWhenOpened, QStringLiteral("US$49.00 each"));
    QTRY_VERIFY(!instruction.isVisible());

    control<QSpinBox>(*form, "edtLicenseNo")->setValue(4);
    QTRY_COMPARE(computed.count(), 2);
    form->hide();
    form->show();
    QTRY_COMPARE(computed.count(), 3);
    // A later computation and a second show do not open it again.
    QCOMPARE(opened, 1);
}

void MainFormTest::helpFileLiesBesideTheProgram()
{
    // A help path elsewhere is set so that showing the form again must replace it with the
    // program's own folder and the ">general" suffix.
    platform::setHelpFile(QStringLiteral("/build/elsewhere/Regthlp.hlp"));
    form_->hide();
    form_->show();
    QCOMPARE(platform::helpFile(), QCoreApplication::applicationDirPath() + QStringLiteral("/Regthlp.hlp>general"));
}

void MainFormTest::helpFileMissingOrUnreadableIsTold_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("missing") << "missing";
    QTest::newRow("a folder in its place") << "folder";
    QTest::newRow("no read permission") << "unreadable";
}

void MainFormTest::helpFileMissingOrUnreadableIsTold()
{
    QFETCH(QString, kind);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("Regthlp.hlp"));
    // A folder of the help file's name gives a path that exists but cannot be read as a file.
    if (kind == QLatin1String("folder"))
        QVERIFY(QDir().mkpath(path));
    if (kind == QLatin1String("unreadable")) {
        // The real help file is copied and left with only owner write permission, so opening it
        // for reading should fail.
        QVERIFY(QFile::copy(QCoreApplication::applicationDirPath() + QStringLiteral("/Regthlp.hlp"), path));
        QVERIFY(QFile::setPermissions(path, QFileDevice::WriteOwner));
        // Root reads every file (CTest runs this test as an ordinary user), and on Windows
        // the permission bits only mark a file read-only.
        if (QFile probe(path); probe.open(QIODevice::ReadOnly))
            QSKIP("this user still reads the file; the folder row covers a help file that cannot be read");
    }
    // The ">general" suffix follows the path, as in the form the program itself builds; the
    // expected message names only the path.
    platform::setHelpFile(path + QStringLiteral(">general"));
    QTest::mouseClick(control<QPushButton>(*form_, "btnHelp"), Qt::LeftButton);
    QCOMPARE(messages_->messages(), QStringList{QStringLiteral("Cannot open the help file %1.").arg(path)});
    // A failed open must not leave a help window on screen.
    QCOMPARE(shownHelpWindow(), nullptr);
}

void MainFormTest::helpOpensAtEachWindowsTopic()
{
    // F1 in the main window: topic 5.
    form_->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(form_.get()));
    QTest::keyClick(control<QLineEdit>(*form_, "edtName"), Qt::Key_F1);
    QWidget *help = shownHelpWindow();
    QVERIFY(help);
    // A small view, so that every topic lies at its own scroll position.
    help->resize(320, 120);
    auto *browser = help->findChild<QTextBrowser *>();
    QTRY_VERIFY(browser->verticalScrollBar()->maximum() > 0);
    QSet<int> positions;
    for (const char *anchor : {"contents", "context-5", "context-4", "context-2"})
        positions.insert(scrollPositionOf(*browser, QLatin1String(anchor)));
    // Four distinct positions make helpPosition unambiguous for these anchors.
    QCOMPARE(positions.size(), 4);
    // F1 is pressed again because the first press placed the view before the resize.
    QTest::keyClick(control<QLineEdit>(*form_, "edtName"), Qt::Key_F1);
    QTRY_COMPARE(helpPosition(), QStringLiteral("context-5"));

    // The Help button: the contents.
    QTest::mouseClick(control<QPushButton>(*form_, "btnHelp"), Qt::LeftButton);
    QTRY_COMPARE(helpPosition(), QStringLiteral("contents"));
    help->close();

    // F1 in the e-mail window: topic 4, and in the instruction window: topic 2. Both
    // are modal, so the help comes up over them.
    TEmailForm email;
    QString fromEmail;
    whileModal(email, [&] {
        QTest::keyClick(&email, Qt::Key_F1);
        // The help window is closed inside the action, so whileModal can close the dialog
        // afterwards.
        if (QTest::qWaitFor([] { return shownHelpWindow() != nullptr; }))
            fromEmail = helpPosition();
        if (QWidget *shown = shownHelpWindow())
            shown->close();
    });
    QCOMPARE(fromEmail, QStringLiteral("context-4"));

    TInstructionForm instruction;
    QString fromInstruction;
    whileModal(instruction, [&] {
        QTest::keyClick(&instruction, Qt::Key_F1);
        if (QTest::qWaitFor([] { return shownHelpWindow() != nullptr; }))
            fromInstruction = helpPosition();
        if (QWidget *shown = shownHelpWindow())
            shown->close();
    });
    QCOMPARE(fromInstruction, QStringLiteral("context-2"));
}

void MainFormTest::helpFromTheInstructionWindowIsNotBlocked()
{
    TInstructionForm instruction;
    QWidget *helpOnTop = nullptr;
    whileModal(instruction, [&] {
        QTest::keyClick(&instruction, Qt::Key_F1);
        // Read right after the key press: from the modal instruction window, the help must itself
        // be the active modal widget, or it could not take input.
        helpOnTop = QApplication::activeModalWidget();
        if (helpOnTop)
            helpOnTop->close();
    });
    QVERIFY(helpOnTop);
    QCOMPARE(helpOnTop->objectName(), QStringLiteral("general"));

    // From the main window it opens beside the form again, not modal.
    form_->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(form_.get()));
    QTest::keyClick(control<QLineEdit>(*form_, "edtName"), Qt::Key_F1);
    QWidget *help = shownHelpWindow();
    QVERIFY(help);
    // Opened from the main window, the same help window is not modal.
    QCOMPARE(help->windowModality(), Qt::NonModal);
    QVERIFY(!QApplication::activeModalWidget());
}

void MainFormTest::pastedMegabyteIsKept()
{
    TMainForm &form = *form_;
    // 1 << 20 is 1048576 characters, far above QLineEdit's default maximum length of 32767, so
    // keeping them all shows the form raised that limit.
    const QString megabyte(1 << 20, QLatin1Char('x'));
    auto *company = control<QLineEdit>(form, "edtCompany");
    company->setText(megabyte);
    QCOMPARE(company->text().size(), megabyte.size());
    auto *cardNo = control<QLineEdit>(form, "edtCardNo");
    cardNo->setText(megabyte);
    QCOMPARE(cardNo->text().size(), megabyte.size());
    const QString anyScript = QString::fromUtf8("\xe2\x98\x8e \x01\x7f \xd0\x96");
    control<QLineEdit>(form, "edtPhone")->setText(anyScript);
    // The phone text counts as a contact, so the only failing check is the missing e-mail.
    QTest::mouseClick(control<QPushButton>(form, "btnEmail"), Qt::LeftButton);
    QCOMPARE(messages_->messages(), QStringList({QStringLiteral("The field E-mail must be filled.")}));
    // The failed check must leave the typed texts unchanged.
    QCOMPARE(company->text(), megabyte);
    QCOMPARE(control<QLineEdit>(form, "edtPhone")->text(), anyScript);
}

QTEST_MAIN(MainFormTest)
#include "MainFormTest.moc"
