// The whole order with the keyboard alone: from the focus the form gives at start, every
// field is filled, the e-mail window's Connect and Send are reached and pressed, and the
// relay receives the order as it was typed.
#include "BuildConfig.h"
#include "RelayOnLoopback.h"
#include "ScriptedSmtpServer.h"
#include "app/MainFrm.h"
#include "decode/OrderDecoder.h"
#include "mail/EMailFrm.h"
#include "mail/InstrcFrm.h"
#include "mail/sentMsgFrm.h"
#include "platform/MessageBox.h"
#include "smtp/SmtpControl.h"

#include "MessageRecorder.h"
#include "ModalDriver.h"

#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStatusBar>
#include <QTest>
#include <QTimer>

namespace {

// The control that has the keyboard focus; a spin box owns the edit inside it.
QWidget *focused()
{
    QWidget *w = QApplication::focusWidget();
    while (w && w->parentWidget() && w->parentWidget()->focusProxy() == w)
        w = w->parentWidget();
    return w;
}

QString focusedName()
{
    const QWidget *w = focused();
    return w ? w->objectName() : QStringLiteral("<no focus>");
}

// Keys go where the focus is; with no focus they go nowhere.
void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    if (QWidget *target = QApplication::focusWidget())
        QTest::keyClick(target, key, modifiers);
}

void type(const QString &text)
{
    if (QWidget *target = QApplication::focusWidget())
        QTest::keyClicks(target, text);
}

}

class KeyboardOrderTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { platform::setApplicationTitle(QStringLiteral("Brevato V3 Registration Form")); }

    void wholeOrderByKeyboardReachesTheRelay();
    void enterAndSpacePressTheFocusedButton();
};

void KeyboardOrderTest::wholeOrderByKeyboardReachesTheRelay()
{
    ScriptedSmtpServer server;
    TMainForm form;
    TEmailForm email(nullptr, relayOnLoopback(server.port()));
    TInstructionForm instruction;
    TsentMsgForm sent;
    form.setPeers(nullptr, &email, &instruction);
    connect(&email, &TEmailForm::orderDelivered, &sent, &TsentMsgForm::showConfirmation);

    QStringList modalsSeen;
    QStringList emailSteps;
    // Each modal window that comes up is worked once, with keys, by the script for its kind.
    QWidget *handled = nullptr;
    const ModalDriver user([&](QWidget *modal) {
        if (modal == handled)
            return;
        handled = modal;
        auto *box = qobject_cast<QMessageBox *>(modal);
        modalsSeen << (box ? QStringLiteral("message: ") + box->text().section(QLatin1Char('\n'), 0, 0)
                           : modal->objectName());
        if (!QTest::qWaitForWindowActive(modal))
            return;
        if (modal == &instruction || box) {
            // The instruction window and the messages close with Enter. A window manager
            // then gives the window below back its activation; the offscreen platform
            // has none, so the test does.
            press(Qt::Key_Return);
            if (!modal->isVisible())
                (email.isVisible() ? static_cast<QWidget &>(email) : form).activateWindow();
            handled = nullptr; // a window that closed may come up again
            return;
        }
        if (modal != &email)
            return;
        emailSteps << focusedName();
        for (int i = 0; i < 10 && focusedName() != QLatin1String("btnConnect"); ++i) {
            press(Qt::Key_Tab);
            emailSteps << focusedName();
        }
        press(Qt::Key_Space);
    });
    // Once connected, Send; it waits for the relay while the user above answers any message.
    connect(email.smtpControl(), &SmtpControl::OnStateChanged, &email, [&](int state) {
        if (state != SmtpControl::Connected)
            return;
        QTimer::singleShot(0, &email, [&] {
            // The status bar reads as text.
            QAccessibleInterface *status = QAccessible::queryAccessibleInterface(email.findChild<QStatusBar *>());
            emailSteps << status->text(QAccessible::Name);
            // Connect gave way; the focus went on to Send.
            emailSteps << focusedName();
            press(Qt::Key_Return);
        });
    });

    form.show();
    form.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    QTRY_COMPARE(modalsSeen, QStringList{"InstructionForm"});
    QTRY_VERIFY(!instruction.isVisible());
    QTRY_COMPARE(focusedName(), QStringLiteral("edtName"));

    type("Ann Smith");
    press(Qt::Key_Tab);
    type("Smith & Co");
    press(Qt::Key_Tab);
    type("1 Main St");
    press(Qt::Key_Return);
    type("Springfield");
    press(Qt::Key_Tab);
    type("555-1234");
    press(Qt::Key_Tab);
    type("555-9876");
    press(Qt::Key_Tab);
    type("ann@acme.example");
    press(Qt::Key_Tab);

    QCOMPARE(focusedName(), QStringLiteral("cmbAgent"));
    auto *agent = qobject_cast<QComboBox *>(focused());
    QSignalSpy agentPicked(agent, &QComboBox::activated);
    press(Qt::Key_Down, Qt::AltModifier); // opens the list
    QTRY_VERIFY(QApplication::activePopupWidget());
    press(Qt::Key_Return);
    QCOMPARE(agentPicked.size(), 1);
    QTRY_COMPARE(focusedName(), QStringLiteral("cmbAgent"));
    press(Qt::Key_Tab);
    press(Qt::Key_Tab); // past the agent's contact lines

    QCOMPARE(focusedName(), QStringLiteral("edtLicenseNo"));
    type("3");
    press(Qt::Key_Tab);
    QCOMPARE(focusedName(), QStringLiteral("edtCopyNo"));
    press(Qt::Key_Up);
    press(Qt::Key_Up);
    QTRY_COMPARE(modalsSeen.size(), 2);
    QVERIFY2(modalsSeen.last().startsWith("message: You are ordering more than one copy."),
             qPrintable(modalsSeen.last()));
    QTRY_VERIFY(QApplication::activeModalWidget() == nullptr);
    QTRY_COMPARE(focusedName(), QStringLiteral("edtCopyNo"));
    press(Qt::Key_Tab);
    type("Found you on the web");
    press(Qt::Key_Tab);

    QCOMPARE(focusedName(), QStringLiteral("cmbCardType"));
    press(Qt::Key_Down);
    press(Qt::Key_Tab);
    QCOMPARE(focusedName(), QStringLiteral("edtCardName"));
    type("A SMITH");
    press(Qt::Key_Tab);
    type("4111 1111 1111 1111");
    press(Qt::Key_Tab);
    type("12/27");
    press(Qt::Key_Tab);
    press(Qt::Key_Tab);
    QCOMPARE(focusedName(), QStringLiteral("btnEmail"));
    QCOMPARE(form.findChild<QSpinBox *>("edtLicenseNo")->value(), 3);
    QCOMPARE(form.findChild<QSpinBox *>("edtCopyNo")->value(), 3);

    press(Qt::Key_Space); // returns when the e-mail window has closed
    QCOMPARE(modalsSeen.mid(2), QStringList{"EmailForm"});
    QCOMPARE(emailSteps, (QStringList{"Memo1", "memMsgBody", "edtTo", "edtSubject", "btnConnect",
                                      "Connected to SMTP server", "btnSend"}));
    QVERIFY(!email.isVisible());

    // The confirmation has the focus on Close; Enter closes it. (On Windows the focus
    // follows the activation by a message of its own.)
    QTRY_VERIFY(sent.isActiveWindow());
    QTRY_COMPARE(focusedName(), QStringLiteral("OKBtn"));
    press(Qt::Key_Return);
    QTRY_VERIFY(!sent.isVisible());

    QCOMPARE(server.messages.size(), 1);
    const decode::DecodedOrder order
        = decode::decodeOrderMessage(server.messages.first().toStdString(), BuildConfig::OrderKey);
    QCOMPARE(order.cardNumber, std::string("4111111111111111"));
    QCOMPARE(order.fields[2], std::string("Ann Smith"));
    QCOMPARE(order.fields[3], std::string("Smith & Co"));
    QCOMPARE(order.fields[5], std::string("555-1234"));
    QCOMPARE(order.fields[6], std::string("1 Main St\r\nSpringfield"));
    QCOMPARE(order.fields[7], std::string("555-9876"));
    QCOMPARE(order.fields[8], std::string("ann@acme.example"));
    QCOMPARE(order.fields[10], std::string("3"));
    QCOMPARE(order.fields[11], std::string("3"));
    QCOMPARE(order.fields[13], std::string("Found you on the web"));
    QCOMPARE(order.fields[15], std::string("A SMITH"));
    QCOMPARE(order.fields[16], std::string("12/27"));
}

// Space and Enter each press the main window's button that has the focus.
void KeyboardOrderTest::enterAndSpacePressTheFocusedButton()
{
    MessageRecorder messages;
    TMainForm form;
    form.show();
    form.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    for (const char *button : {"btnPrint", "btnEmail"}) {
        for (const Qt::Key key : {Qt::Key_Space, Qt::Key_Return, Qt::Key_Enter}) {
            messages.clear();
            form.findChild<QPushButton *>(button)->setFocus(Qt::TabFocusReason);
            press(key);
            // An empty form fails its first check, whichever road.
            QCOMPARE(messages.messages(), QStringList{"The field \"Company\" needs to be filled."});
        }
    }
}

QTEST_MAIN(KeyboardOrderTest)
#include "KeyboardOrderTest.moc"
