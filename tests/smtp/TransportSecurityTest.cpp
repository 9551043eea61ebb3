// Each transport security mode against a real Postfix on loopback: where the order may go,
// and where it must not (no STARTTLS, STARTTLS stripped on the way, a certificate nobody trusts);
// through the SMTP control alone, and through the e-mail window as the customer uses it.
#include "MessageRecorder.h"
#include "PostfixRelay.h"
#include "SmtpOrderDriving.h"
#include "mail/EMailFrm.h"
#include "smtp/CaCertificates.h"
#include "smtp/SmtpControl.h"

#include <QFile>
#include <QPushButton>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <memory>

using smtp::TransportSecurity;

namespace {

// A man in the middle on loopback: passes everything between client and relay, but
// blanks the STARTTLS offer in the relay's EHLO reply, as an attacker on the path can.
class StartTlsStripper : public QObject {
public:
    explicit StartTlsStripper(quint16 relayPort)
        : relayPort_(relayPort)
    {
        server_.listen(QHostAddress::LocalHost, 0);
        connect(&server_, &QTcpServer::newConnection, this, &StartTlsStripper::accept);
    }
    quint16 port() const { return server_.serverPort(); }

private:
    void accept()
    {
        while (QTcpSocket *client = server_.nextPendingConnection()) {
            auto *relay = new QTcpSocket(client);
            auto fromRelay = std::make_shared<QByteArray>();
            connect(client, &QTcpSocket::readyRead, relay, [client, relay] { relay->write(client->readAll()); });
            connect(relay, &QTcpSocket::readyRead, client, [client, relay, fromRelay] {
                *fromRelay += relay->readAll();
                // Whole lines only, so that no offer slips through split over two reads.
                const qsizetype end = fromRelay->lastIndexOf('\n') + 1;
                client->write(fromRelay->left(end).replace("STARTTLS", "XXXXXXXX"));
                fromRelay->remove(0, end);
            });
            connect(relay, &QTcpSocket::disconnected, client, &QTcpSocket::disconnectFromHost);
            connect(client, &QTcpSocket::disconnected, client, &QObject::deleteLater);
            relay->connectToHost(QHostAddress::LocalHost, relayPort_);
        }
    }

    QTcpServer server_;
    quint16 relayPort_;
};

// The Postfix session summaries ("disconnect from ... ehlo=2 starttls=1 mail=1 ... commands=N").
QStringList sessionSummaries(const PostfixRelay &relay)
{
    QStringList summaries;
    const QRegularExpression summary(QStringLiteral("disconnect from \\S+ (.*)$"), QRegularExpression::MultilineOption);
    for (auto it = summary.globalMatch(relay.log()); it.hasNext();)
        summaries << it.next().captured(1);
    return summaries;
}

enum class Relay { Plain, StartTls, StartTlsStripped, StartTlsOtherHost, Implicit };
// Who talks to the relay: the control driven directly, or the e-mail window's buttons.
enum class Road { Control, Window };

}

Q_DECLARE_METATYPE(TransportSecurity)
Q_DECLARE_METATYPE(Relay)
Q_DECLARE_METATYPE(Road)

class TransportSecurityTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void modes_data()
    {
        QTest::addColumn<Road>("road");
        QTest::addColumn<TransportSecurity>("security");
        QTest::addColumn<Relay>("relayKind");
        QTest::addColumn<bool>("trustTestCa");
        QTest::addColumn<QString>("refusal"); // empty: the order must arrive
        QTest::addColumn<bool>("encrypted");

        const QString noEncryption = QStringLiteral("The mail server offers no encryption (STARTTLS).");
        const QString tlsFailed = QStringLiteral("The secure (TLS) connection to the mail server failed: ");
        const QString untrusted = tlsFailed + QStringLiteral("The issuer certificate");
        const QString otherName = tlsFailed + QStringLiteral("The host name did not match");
        QTest::newRow("starttls") << Road::Control << TransportSecurity::StartTls << Relay::StartTls << true
                                  << QString() << true;
        QTest::newRow("starttls, relay without STARTTLS")
            << Road::Control << TransportSecurity::StartTls << Relay::Plain << false << noEncryption << false;
        QTest::newRow("starttls, offer stripped on the way")
            << Road::Control << TransportSecurity::StartTls << Relay::StartTlsStripped << true << noEncryption << false;
        QTest::newRow("starttls, CA not trusted")
            << Road::Control << TransportSecurity::StartTls << Relay::StartTls << false << untrusted << false;
        QTest::newRow("starttls, certificate for another host")
            << Road::Control << TransportSecurity::StartTls << Relay::StartTlsOtherHost << true << otherName << false;
        QTest::newRow("implicit") << Road::Control << TransportSecurity::Implicit << Relay::Implicit << true
                                  << QString() << true;
        QTest::newRow("implicit, CA not trusted")
            << Road::Control << TransportSecurity::Implicit << Relay::Implicit << false << untrusted << false;
        QTest::newRow("opportunistic, relay without STARTTLS")
            << Road::Control << TransportSecurity::Opportunistic << Relay::Plain << false << QString() << false;
        QTest::newRow("off, relay offering STARTTLS")
            << Road::Control << TransportSecurity::Off << Relay::StartTls << false << QString() << false;

        // The customer's road: what the window shows, and that nothing leaves. The build's
        // default mode, by the name the build option gives it, against a relay whose offer
        // is stripped on the way: a "starttls" that meant "opportunistic" would send.
        QTest::newRow("window, the default \"starttls\", offer stripped on the way")
            << Road::Window << *smtp::transportSecurityFromName("starttls") << Relay::StartTlsStripped << true
            << noEncryption << false;
        QTest::newRow("window, starttls, CA not trusted")
            << Road::Window << TransportSecurity::StartTls << Relay::StartTls << false << untrusted << false;
    }

    void modes()
    {
        QFETCH(Road, road);
        QFETCH(TransportSecurity, security);
        QFETCH(Relay, relayKind);
        QFETCH(bool, trustTestCa);
        QFETCH(QString, refusal);
        QFETCH(bool, encrypted);

        const bool otherHost = relayKind == Relay::StartTlsOtherHost;
        PostfixRelay relay({relayKind == Relay::StartTls || relayKind == Relay::StartTlsStripped || otherHost,
                            relayKind == Relay::Implicit, otherHost});
        QString why;
        QVERIFY2(relay.start(&why), qPrintable(why));
        std::unique_ptr<StartTlsStripper> stripper;
        if (relayKind == Relay::StartTlsStripped)
            stripper = std::make_unique<StartTlsStripper>(relay.port());

        QList<QSslCertificate> cas;
        if (trustTestCa) {
            // The test CA goes in as PEM text, the way a seller's CA is built into the program.
            QFile pem(relay.caPemPath());
            QVERIFY(pem.open(QIODevice::ReadOnly));
            const QByteArray text = pem.readAll();
            cas = smtp::caCertificatesFromPem({text.constData(), size_t(text.size())});
            QCOMPARE(cas.size(), 1);
        }
        const quint16 port = stripper ? stripper->port() : relay.port();
        QList<SmtpErrorEvent> errors;
        const auto recordErrors = [this, &errors](SmtpControl &control) {
            connect(&control, &SmtpControl::OnError, this, [&errors](SmtpErrorEvent *error) {
                error->CancelDisplay = true;
                errors.append(*error);
            });
        };

        MessageRecorder messages;
        std::unique_ptr<SmtpControl> ownControl;
        std::unique_ptr<TEmailForm> window;
        if (road == Road::Control) {
            ownControl = std::make_unique<SmtpControl>();
            ownControl->setRemoteHost(QStringLiteral("127.0.0.1"));
            ownControl->setRemotePort(port);
            ownControl->setTransportSecurity(security);
            ownControl->setExtraCaCertificates(cas);
            recordErrors(*ownControl);
        } else {
            EmailSettings settings;
            settings.relayHost = QStringLiteral("127.0.0.1");
            settings.relayPort = port;
            settings.transportSecurity = security;
            settings.extraCaCertificates = cas;
            window = std::make_unique<TEmailForm>(nullptr, settings);
            window->setMessageBody({QStringLiteral("the enciphered order")});
            window->show();
            recordErrors(*window->smtpControl()); // after the window's own handler
        }
        SmtpControl &control = window ? *window->smtpControl() : *ownControl;
        // Connect, Send and Disconnect: the window's buttons, or the control's own calls.
        const auto press
            = [&window](const char *button) { window->findChild<QPushButton *>(QLatin1StringView(button))->click(); };
        if (window)
            press("btnConnect");
        else
            control.Connect();
        QVERIFY(settle(control, 20000));
        if (control.State() == SmtpControl::Connected) {
            if (window)
                press("btnSend");
            else
                control.SendDocument(orderHeaders(), QStringLiteral("the enciphered order"));
            QVERIFY(settle(control, 20000));
            if (window)
                press("btnDisconnect");
            else
                control.Disconnect();
            QVERIFY(settle(control, 20000));
        }
        QCOMPARE(control.State(), int(SmtpControl::Disconnected));

        // Postfix has ended the session once it has logged its summary.
        QTRY_VERIFY_WITH_TIMEOUT(!sessionSummaries(relay).isEmpty(), 10000);
        const QString summary = sessionSummaries(relay).join(QLatin1Char('\n'));
        if (refusal.isEmpty()) {
            QVERIFY2(errors.isEmpty(), qPrintable(errors.value(0).Description));
            QCOMPARE(relay.waitForMessages(1).size(), 1);
            QVERIFY2(relay.messages().first().contains("the enciphered order"), relay.messages().first().constData());
            QCOMPARE(control.tlsActive(), encrypted);
            QCOMPARE(relay.log().contains(QStringLiteral("TLS connection established")), encrypted);
            return;
        }
        QCOMPARE(errors.size(), 1);
        QCOMPARE(errors.first().Scode, int(SmtpControl::TlsFailed));
        QVERIFY2(errors.first().Description.startsWith(refusal), qPrintable(errors.first().Description));
        QVERIFY2(errors.first().Description.contains(QStringLiteral("othing was sent")),
                 qPrintable(errors.first().Description));
        QVERIFY(!control.tlsActive());
        // No address and no data crossed: Postfix saw neither MAIL nor VRFY.
        QVERIFY2(!summary.contains(QStringLiteral("mail=")) && !summary.contains(QStringLiteral("vrfy=")),
                 qPrintable(summary));
        if (refusal.startsWith(QStringLiteral("The mail server offers no encryption")))
            QVERIFY2(summary.contains(QStringLiteral("quit=1")), qPrintable(summary)); // closed politely
        QVERIFY(relay.messages().isEmpty());
        if (window) {
            QCOMPARE(messages.messages(),
                     QStringList{QStringLiteral("SmtpControl (:0): 1005 - ") + errors.first().Description});
            QVERIFY(!window->isVisible());
        }
    }
};

QTEST_MAIN(TransportSecurityTest)
#include "TransportSecurityTest.moc"
