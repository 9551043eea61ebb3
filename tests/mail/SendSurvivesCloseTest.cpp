// Closing the e-mail window while Send waits for a slow relay: the order still goes,
// exactly once, the confirmation shows and no error box appears; E-mail in the main
// window meanwhile shows that same window again, with its status.
#include "MessageRecorder.h"
#include "RelayOnLoopback.h"
#include "ScriptedSmtpServer.h"
#include "app/MainFrm.h"
#include "mail/EMailFrm.h"
#include "mail/sentMsgFrm.h"
#include "platform/Application.h"
#include "smtp/SmtpControl.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>

#include <functional>

class SendSurvivesCloseTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { platform::setApplicationTitle(QStringLiteral("Brevato V3 Registration Form")); }

    void closeBoxWhileTheRelayIsSlow_data()
    {
        QTest::addColumn<QString>("slowVerb");
        QTest::addColumn<QString>("closeBy");
        QTest::newRow("VRFY, close box") << "VRFY"
                                         << "close box";
        QTest::newRow("RCPT, close box") << "RCPT"
                                         << "close box";
        QTest::newRow("RCPT, Esc") << "RCPT"
                                   << "Esc";
    }

    void closeBoxWhileTheRelayIsSlow()
    {
        QFETCH(QString, slowVerb);
        QFETCH(QString, closeBy);
        ScriptedSmtpServer server;
        server.replyDelayForVerb[slowVerb] = 1500;

        MessageRecorder messages;
        TMainForm form;
        TEmailForm email(nullptr, relayOnLoopback(server.port()));
        TsentMsgForm sent;
        connect(&email, &TEmailForm::orderDelivered, &sent, &TsentMsgForm::showConfirmation);
        form.setPeers(nullptr, &email, nullptr);
        form.show();
        form.findChild<QLineEdit *>("edtCompany")->setText("Smith, Jones & Co");
        form.findChild<QLineEdit *>("edtPhone")->setText("555-1234");
        form.findChild<QLineEdit *>("edtEMail")->setText("ann@acme.example");
        form.findChild<QComboBox *>("cmbCardType")->setCurrentIndex(1);
        form.cmbCardTypeChange();
        form.findChild<QLineEdit *>("edtCardName")->setText("A SMITH");
        form.findChild<QLineEdit *>("edtCardNo")->setText("4111 1111 1111 1111");
        form.findChild<QLineEdit *>("edtCardExpDt")->setText("12/27");
        QTest::qWait(2 * TMainForm::QuantityDelayMs);
        messages.clear();

        auto click = [](QPushButton *button) { QTimer::singleShot(0, button, [button] { button->click(); }); };
        auto emailButton = [&](const char *name) { return email.findChild<QPushButton *>(QLatin1String(name)); };
        QString body;
        bool closedWhileSending = false;
        QString statusAtClose;
        bool shownAgain = false;
        QString statusShownAgain;
        QString bodyShownAgain;
        // What the customer does next, each step once its moment has come.
        const QList<std::function<bool()>> steps = {
            [&] {
                if (!email.isVisible())
                    return false;
                body = email.findChild<QPlainTextEdit *>("memMsgBody")->toPlainText();
                click(emailButton("btnConnect"));
                return true;
            },
            [&] {
                if (email.smtpControl()->State() != SmtpControl::Connected)
                    return false;
                click(emailButton("btnSend"));
                return true;
            },
            [&] {
                if (server.commands.filter(QRegularExpression(QLatin1Char('^') + slowVerb)).isEmpty())
                    return false;
                if (closeBy == QLatin1String("Esc"))
                    QTest::keyClick(&email, Qt::Key_Escape);
                else
                    email.close();
                closedWhileSending = !email.isVisible() && email.sendInProgress();
                statusAtClose = email.statusText().section(QStringLiteral(" - waiting"), 0, 0);
                // A real press: the main window takes input again.
                auto *emailOnForm = form.findChild<QPushButton *>("btnEmail");
                QTimer::singleShot(0, emailOnForm, [emailOnForm] { QTest::mouseClick(emailOnForm, Qt::LeftButton); });
                return true;
            },
            [&] {
                if (!email.isVisible())
                    return false;
                shownAgain = email.sendInProgress();
                statusShownAgain = email.statusText();
                bodyShownAgain = email.findChild<QPlainTextEdit *>("memMsgBody")->toPlainText();
                email.close();
                return true;
            },
        };
        qsizetype next = 0;
        QTimer driver;
        driver.setInterval(20);
        connect(&driver, &QTimer::timeout, this, [&] {
            if (next < steps.size() && steps[next]())
                ++next;
        });
        driver.start();

        // Returns when the order's Send has ended.
        form.findChild<QPushButton *>("btnEmail")->click();
        QTRY_VERIFY_WITH_TIMEOUT(sent.isVisible(), 10000);
        driver.stop();

        QCOMPARE(next, steps.size());
        QVERIFY(closedWhileSending);
        QVERIFY(shownAgain);
        QCOMPARE(bodyShownAgain, body);
        QVERIFY(!statusAtClose.isEmpty());
        QVERIFY2(statusShownAgain.startsWith(statusAtClose), qPrintable(statusShownAgain + " / " + statusAtClose));
        QCOMPARE(messages.messages(), QStringList());
        QCOMPARE(server.messages.size(), 1);
        QVERIFY(!email.isVisible());
        QVERIFY(email.statusText().startsWith(QLatin1String("Mail successfully sent to orders@brevato.example")));
        QCOMPARE(email.smtpControl()->State(), int(SmtpControl::Connected)); // closing did not disconnect
        QVERIFY(!server.commands.contains(QStringLiteral("QUIT")));
        sent.close();
    }
};

QTEST_MAIN(SendSurvivesCloseTest)
#include "SendSurvivesCloseTest.moc"
