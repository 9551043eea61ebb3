// A relay that misbehaves while the customer connects and sends: garbage, overlong reply
// lines, huge EHLO replies, or a hang-up at any step before the message data. Each ends in
// one clear error box, the window closed, the order still in the body and nothing called sent.
#include "MessageRecorder.h"
#include "RelayOnLoopback.h"
#include "ScriptedSmtpServer.h"
#include "mail/EMailFrm.h"
#include "platform/MessageBox.h"
#include "smtp/SmtpControl.h"

#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTest>
#include <QTimer>

#include <memory>

using smtp::TransportSecurity;

// Lets the enum travel through QTest's data columns.
Q_DECLARE_METATYPE(TransportSecurity)

namespace {

// The order text placed in the body; after a failure the body must still read exactly as before
// the connect.
const QStringList orderBody = {QStringLiteral("M5&%S=\"!B;V1Y(&]F('1H92!O<F1E<@"), QStringLiteral("+E;F0@")};

// An EHLO reply of the given number of lines, none of them STARTTLS.
QString ehloOfLines(int lines)
{
    // The first line, lines-2 extension lines and the final line give exactly the requested count;
    // e.g. 200 gives 1+198+1.
    QString reply = QStringLiteral("250-test.example");
    for (int i = 2; i < lines; ++i)
        reply += QStringLiteral("\r\n250-X-EXTENSION-%1").arg(i);
    return reply + QStringLiteral("\r\n250 8BITMIME");
}

}

class BadRelayTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { platform::setApplicationTitle(QStringLiteral("Brevato V3 Registration Form")); }

    void oneClearErrorAndTheOrderKept_data()
    {
        QTest::addColumn<TransportSecurity>("security");
        QTest::addColumn<QString>("command"); // whose reply is replaced; empty: the greeting
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QString>("expected"); // the error box's start; empty: the order goes

        const auto off = TransportSecurity::Off;
        const auto startTls = TransportSecurity::StartTls;
        const QString notSmtp = QStringLiteral("SmtpControl (:0): 1006 - The server's reply is not SMTP");
        const QString lost = QStringLiteral("SmtpControl (:0): 1003 - The connection to the server was lost");
        const QString longLine(5000, QLatin1Char('x'));

        QTest::newRow("garbage greeting") << off << QString() << QStringLiteral("\x16\x03\x01 hello \x7f") << notSmtp;
        QTest::newRow("garbage to EHLO") << off << "EHLO" << QStringLiteral("<html>Hello</html>") << notSmtp;
        QTest::newRow("garbage to RCPT") << off << "RCPT" << QStringLiteral("OK!") << notSmtp;
        QTest::newRow("5,000-byte greeting") << off << QString() << QStringLiteral("220 ") + longLine << notSmtp;
        QTest::newRow("5,000-byte EHLO line")
            << off << "EHLO" << QStringLiteral("250-test.example\r\n250-") + longLine + QStringLiteral("\r\n250 HELP")
            << notSmtp;
        QTest::newRow("5,000-byte reply to MAIL") << off << "MAIL" << QStringLiteral("250 ") + longLine << notSmtp;
        // 200 lines are accepted and 201 are refused as not SMTP, so the limit lies at 200 lines.
        QTest::newRow("200-line EHLO is still SMTP") << off << "EHLO" << ehloOfLines(200) << QString();
        QTest::newRow("201-line EHLO") << off << "EHLO" << ehloOfLines(201) << notSmtp;
        // With STARTTLS required, a 200-line reply is still read as SMTP and fails only because no
        // STARTTLS line is offered.
        QTest::newRow("200-line EHLO without STARTTLS")
            << startTls << "EHLO" << ehloOfLines(200)
            << QStringLiteral("SmtpControl (:0): 1005 - The mail server offers no encryption");
        // The Close marker makes the server hang up instead of replying.
        QTest::newRow("close instead of the greeting") << off << QString() << ScriptedSmtpServer::Close << lost;
        QTest::newRow("close at EHLO") << off << "EHLO" << ScriptedSmtpServer::Close << lost;
        QTest::newRow("close at STARTTLS") << startTls << "STARTTLS" << ScriptedSmtpServer::Close << lost;
        QTest::newRow("close at VRFY") << off << "VRFY" << ScriptedSmtpServer::Close << lost;
        QTest::newRow("close at MAIL") << off << "MAIL" << ScriptedSmtpServer::Close << lost;
        QTest::newRow("close at RCPT") << off << "RCPT" << ScriptedSmtpServer::Close << lost;
        QTest::newRow("close at DATA") << off << "DATA" << ScriptedSmtpServer::Close << lost;
    }
    void oneClearErrorAndTheOrderKept()
    {
        QFETCH(TransportSecurity, security);
        QFETCH(QString, command);
        QFETCH(QString, reply);
        QFETCH(QString, expected);

        ScriptedSmtpServer server;
        if (security == TransportSecurity::StartTls)
            server.replies[QStringLiteral("EHLO")] = QStringLiteral("250-test.example\r\n250 STARTTLS");
        if (command.isEmpty())
            server.greeting = reply;
        else
            server.replies[command] = reply;

        EmailSettings settings = relayOnLoopback(server.port());
        settings.transportSecurity = security;
        settings.timeouts = SmtpTimeouts::allOf(std::chrono::seconds(10)); // a hang fails the test, not the CI
        MessageRecorder messages;
        TEmailForm form(nullptr, settings);
        form.setMessageBody(orderBody);
        form.show();
        QStringList statuses;
        // Every status text is kept, so the test can later check that none claimed success.
        connect(form.findChild<QStatusBar *>(QStringLiteral("SMTPStatus")), &QStatusBar::messageChanged, this,
                [&statuses](const QString &text) { statuses << text; });
        QSignalSpy delivered(&form, &TEmailForm::orderDelivered);
        // The body is read before connecting, to compare after the failure.
        const QString before = form.findChild<QPlainTextEdit *>(QStringLiteral("memMsgBody"))->toPlainText();

        SmtpControl *control = form.smtpControl();
        form.findChild<QPushButton *>(QStringLiteral("btnConnect"))->click();
        // The 20-second wait is longer than the 10-second protocol timeouts, so a stalled session
        // ends by timeout first.
        QVERIFY(QTest::qWaitFor([control] { return !control->Busy(); }, 20000));
        // Send is clicked only if connecting succeeded; failures at the greeting, EHLO or STARTTLS
        // leave the control unconnected.
        if (control->State() == SmtpControl::Connected)
            form.findChild<QPushButton *>(QStringLiteral("btnSend"))->click(); // returns when Send is done
        QVERIFY(QTest::qWaitFor([control] { return !control->Busy(); }, 20000));

        // An empty expected marks the one row that must succeed: the order is delivered, no box
        // appears and the server holds one message.
        if (expected.isEmpty()) {
            QVERIFY(delivered.wait(5000));
            QCOMPARE(messages.messages(), QStringList());
            QCOMPARE(server.messages.size(), 1);
            return;
        }
        QVERIFY(!messages.messages().isEmpty());
        // The first box must begin with the expected error code and text.
        QVERIFY2(messages.messages().first().startsWith(expected), qPrintable(messages.messages().first()));
        // The only other box the window may add is its own verdict on an unverified address.
        for (const QString &more : messages.messages().mid(1))
            QCOMPARE(more, QStringLiteral("Incorrect address format"));
        QVERIFY(!form.isVisible());
        QCOMPARE(form.findChild<QPlainTextEdit *>(QStringLiteral("memMsgBody"))->toPlainText(), before);
        QVERIFY(server.messages.isEmpty());
        QVERIFY(statuses.filter(QStringLiteral("successfully")).isEmpty());
        // The timer named tmrSendInfom must not be left running after a failure.
        QVERIFY(!form.findChild<QTimer *>(QStringLiteral("tmrSendInfom"))->isActive());
        QCOMPARE(delivered.count(), 0);
        QCOMPARE(control->State(), int(SmtpControl::Disconnected));
    }
};

QTEST_MAIN(BadRelayTest)
#include "BadRelayTest.moc"
