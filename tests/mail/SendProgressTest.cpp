// While Send waits on a silent relay, the status bar keeps moving: it never rests on
// "Connected to SMTP server" or any one text for long.
#include "MessageRecorder.h"
#include "RelayOnLoopback.h"
#include "ScriptedSmtpServer.h"
#include "mail/EMailFrm.h"
#include "platform/MessageBox.h"
#include "smtp/SmtpControl.h"

#include <QElapsedTimer>
#include <QPushButton>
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

        // Samples of the status bar each half second while Send waits.
        QStringList samples;
        QTimer sampler;
        connect(&sampler, &QTimer::timeout, this, [&] { samples << form.statusText(); });
        sampler.start(500);
        QElapsedTimer clock;
        clock.start();
        form.findChild<QPushButton *>(QStringLiteral("btnSend"))->click();
        sampler.stop();

        QVERIFY(clock.elapsed() >= 3000);
        QVERIFY(samples.size() >= 5);
        if (silentAt == QLatin1StringView("VRFY"))
            QVERIFY2(samples.first().startsWith(QStringLiteral("Verifying address")), qPrintable(samples.first()));
        QVERIFY(!samples.contains(QStringLiteral("Connected to SMTP server")));
        // No text stays for long: samples a second and a half apart always differ.
        for (qsizetype i = 0; i + 3 < samples.size(); ++i)
            QVERIFY2(samples.at(i) != samples.at(i + 3), qPrintable(samples.join(QLatin1Char('|'))));
        QVERIFY(samples.at(3).contains(QStringLiteral("waiting for the mail server")));
        QCOMPARE(messages.messages().size(), silentAt == QLatin1StringView("VRFY") ? 2 : 1); // the time-out
    }
};

QTEST_MAIN(SendProgressTest)
#include "SendProgressTest.moc"
