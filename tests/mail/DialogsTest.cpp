/*
 * Checks the two fixed-text dialogs: the instruction form's title, size, text lines and widget
 * geometry, and the sent-message confirmation's text and layout. It also checks that Enter closes
 * the instruction form at once through its default button. Finally, the confirmation must show
 * without being modal and show again after OK.
 */
#include "mail/InstrcFrm.h"
#include "mail/sentMsgFrm.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

class DialogsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void instructionTextAndLayout();
    void confirmationTextAndLayout();
    void enterClosesAtOnce();
    void confirmationShowsAgainWithoutBlocking();
};

void DialogsTest::instructionTextAndLayout()
{
    TInstructionForm form;
    QCOMPARE(form.windowTitle(), QStringLiteral("Instruction"));
    QCOMPARE(form.size(), QSize(464, 344));
    // The text is compared line by line, exactly as the dialog holds it.
    const QStringList expected{
        "First fill in this registration form.",
        "",
        "To send by E-mail, click button \"E-mail\".",
        "",
        "To send by Fax directly from computer, please write down",
        "the Agent Fax number from the field \"Agent Contact Info\".",
        "Click the button \"Print/Fax\", then select Fax as the printer and",
        "and send.",
        "",
        "To send by Fax from a Fax machine, click button \"Print/Fax\" to print",
        "a hard copy and Fax the printout through the Fax machine.",
        "",
        "To send by Post Mail, click button \"Print/Fax\" to Print a",
        "hard copy and send via post mail together with payment.",
        "",
        "A more detail instructions is available in the Help file (click F1 to",
        "access it).",
    };
    QCOMPARE(form.lines(), expected);
    auto *button = form.findChild<QPushButton *>(QStringLiteral("OKBtn"));
    QCOMPARE(button->text(), QStringLiteral("&Close"));
    QCOMPARE(button->geometry(), QRect(199, 316, 75, 25));
    QVERIFY(button->isDefault());
    auto *memo = form.findChild<QPlainTextEdit *>(QStringLiteral("Memo1"));
    QVERIFY(memo->isReadOnly());
    QCOMPARE(memo->geometry(), QRect(8, 8, 449, 297));
}

void DialogsTest::confirmationTextAndLayout()
{
    TsentMsgForm form;
    QCOMPARE(form.windowTitle(), QStringLiteral("Message"));
    QCOMPARE(form.size(), QSize(449, 241));
    const QStringList lines = form.lines();
    QCOMPARE(lines.size(), 10);
    QCOMPARE(lines[0], QStringLiteral("Registration data was successfully sent. Thank you for your payment."));
    for (const int empty : {1, 4, 8})
        QVERIFY(lines[empty].isEmpty());
    QCOMPARE(lines[7], QStringLiteral("way."));
    // Trailing spaces are part of the stored text and are checked.
    QVERIFY(lines[2].endsWith(QStringLiteral("shortly.  ")));
    QVERIFY(lines[5].endsWith(QLatin1Char(' ')));
    QCOMPARE(lines[6], QStringLiteral("contact the agent or re-sent the registration form in a different"));
    QCOMPARE(lines[9], QStringLiteral("You may now close this form and the Registration Form program."));
    QCOMPARE(form.findChild<QPushButton *>(QStringLiteral("OKBtn"))->geometry(), QRect(191, 212, 75, 25));
}

void DialogsTest::enterClosesAtOnce()
{
    TInstructionForm form;
    bool focused = false;
    // A zero-delay shot runs once exec's event loop is up, so the focus check and key press happen
    // while the dialog is showing.
    QTimer::singleShot(0, &form, [&] {
        focused = form.focusWidget() == form.findChild<QPushButton *>(QStringLiteral("OKBtn"));
        // If no widget has focus, the key goes to the form itself.
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : &form, Qt::Key_Return);
    });
    QTimer failSafe;
    failSafe.setSingleShot(true);
    // After 5 seconds the fail-safe rejects the dialog, so one that ignores Enter cannot hang the
    // test.
    connect(&failSafe, &QTimer::timeout, &form, &QDialog::reject);
    failSafe.start(5000);
    form.exec();
    // A still-active fail-safe shows it never fired.
    QVERIFY(failSafe.isActive()); // closed by Enter, not by the fail-safe
    QVERIFY(focused);
    QVERIFY(!form.isVisible());
}

void DialogsTest::confirmationShowsAgainWithoutBlocking()
{
    TsentMsgForm form;
    form.showConfirmation();
    QVERIFY(form.isVisible());
    // The confirmation is shown without blocking, so showConfirmation returns while the window is
    // still up.
    QVERIFY(!form.isModal());
    form.findChild<QPushButton *>(QStringLiteral("OKBtn"))->click();
    QVERIFY(!form.isVisible());
    // A second call after OK must show the same text again.
    form.showConfirmation();
    QVERIFY(form.isVisible());
    QCOMPARE(form.lines().size(), 10);
}

QTEST_MAIN(DialogsTest)
#include "DialogsTest.moc"
