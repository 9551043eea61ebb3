// While Send waits on a silent relay, the status bar keeps moving: it never rests on
// "Connected to SMTP server", and it counts the seconds of the wait.
#include "MessageRecorder.h"
#include "RelayOnLoopback.h"
#include "ScriptedSmtpServer.h"
#include "mail/EMailFrm.h"
#include "platform/MessageBox.h"
#include "smtp/SmtpControl.h"

#include <QPushButton>
#include <QRegularExpression>
#include <QStatusBar>
#include <QTest>
#include <QTimer>

class SendProgressTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { platform::setApplicationTitle(QStringLiteral("Brevato V3 Registration Form")); }

    void silentRelayStillShowsProgress_data()
    {
        QTest::addColumn<QString>("silentAt");
        QTest::newRow("verifying") << "VRFY";
        QTest::newRow("awaiting the verdict") << ".";
    }
    void silentRelayStillShowsProgress()
    {
        QFETCH(QString, silentAt);
        ScriptedSmtpServer server;
        server.replies[silentAt] = ScriptedSmtpServer::Silent;
        EmailSettings settings = relayOnLoopback(server.port());
        settings.timeouts = SmtpTimeouts::allOf(std::chrono::milliseconds(3500));
        TEmailForm form(nullptr, settings);
        MessageRecorder messages;
        form.setMessageBody({QStringLiteral("order")});
        form.show();
        form.findChild<QPushButton *>(QStringLiteral("btnConnect"))->click();
        QVERIFY(QTest::qWaitFor([&] { return !form.smtpControl()->Busy(); }, 10000));
        QCOMPARE(form.statusText(), QStringLiteral("Connected to SMTP server"));

        // Every text the status bar shows while Send waits.
        QStringList shown;
        connect(form.findChild<QStatusBar *>(QStringLiteral("SMTPStatus")), &QStatusBar::messageChanged, this,
                [&](const QString &text) { shown << text; });
        form.findChild<QPushButton *>(QStringLiteral("btnSend"))->click();

        QVERIFY(!shown.isEmpty());
        if (silentAt == QLatin1StringView("VRFY"))
            QVERIFY2(shown.first().startsWith(QStringLiteral("Verifying address")), qPrintable(shown.first()));
        QVERIFY(!shown.contains(QStringLiteral("Connected to SMTP server")));
        // While the relay is silent, the wait counts up second by second: 1 s, 2 s, 3 s
        // (and 4 s, should the ticks fall early), until the 3.5 s limit ends it.
        static const QRegularExpression waiting(QStringLiteral("^(.*) - waiting for the mail server \\((\\d+) s\\)$"));
        QString silentStep;
        QList<int> seconds;
        for (const QString &text : shown) {
            const QRegularExpressionMatch match = waiting.match(text);
            if (!match.hasMatch())
                continue;
            if (match.captured(1) != silentStep) { // a step before may have been slow to answer
                silentStep = match.captured(1);
                seconds.clear();
            }
            seconds << match.captured(2).toInt();
        }
        QVERIFY2(seconds.size() >= 3, qPrintable(shown.join(QLatin1Char('|'))));
        for (qsizetype i = 0; i < seconds.size(); ++i)
            QCOMPARE(seconds.at(i), int(i) + 1);
        QCOMPARE(messages.messages().size(), silentAt == QLatin1StringView("VRFY") ? 2 : 1); // the time-out
    }
};

QTEST_MAIN(SendProgressTest)
#include "SendProgressTest.moc"
