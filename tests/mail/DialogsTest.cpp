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
    const QStringList lines = form.lines();
    QCOMPARE(lines.size(), 17);
    QCOMPARE(lines[2], QStringLiteral("To send by E-mail, click button \"E-mail\"."));
    QCOMPARE(lines[5], QStringLiteral("the Agent Fax number from the field \"Agent Contact Info\"."));
    QCOMPARE(lines[16], QStringLiteral("access it)."));
    for (const int empty : {1, 3, 8, 11, 14})
        QVERIFY(lines[empty].isEmpty());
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
    QTimer::singleShot(0, &form, [&] {
        focused = form.focusWidget() == form.findChild<QPushButton *>(QStringLiteral("OKBtn"));
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : &form, Qt::Key_Return);
    });
    QTimer failSafe;
    failSafe.setSingleShot(true);
    connect(&failSafe, &QTimer::timeout, &form, &QDialog::reject);
    failSafe.start(5000);
    form.exec();
    QVERIFY(failSafe.isActive()); // closed by Enter, not by the fail-safe
    QVERIFY(focused);
    QVERIFY(!form.isVisible());
}

void DialogsTest::confirmationShowsAgainWithoutBlocking()
{
    TsentMsgForm form;
    form.showConfirmation();
    QVERIFY(form.isVisible());
    QVERIFY(!form.isModal());
    form.findChild<QPushButton *>(QStringLiteral("OKBtn"))->click();
    QVERIFY(!form.isVisible());
    form.showConfirmation();
    QVERIFY(form.isVisible());
    QCOMPARE(form.lines().size(), 10);
}

QTEST_MAIN(DialogsTest)
#include "DialogsTest.moc"
