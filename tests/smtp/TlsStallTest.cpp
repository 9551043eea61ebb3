// Under STARTTLS, "the data has left" means the encrypted bytes left the socket: a relay
// that stops reading after 354 gets the data-block time-out and a message that says the
// order did not go, not that the relay may have it.
#include "ScriptedSmtpServer.h"
#include "SmtpOrderDriving.h"
#include "smtp/SmtpControl.h"

#include <QFile>
#include <QSslKey>
#include <QSslSocket>
#include <QTest>

#ifdef Q_OS_WIN
#include "TrustedRoot.h"
#endif

class TlsStallTest : public QObject {
    Q_OBJECT

private:
    QSslCertificate certificate;
    QSslKey key;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(QSslSocket::supportsSsl());
        // The relay's self-signed certificate for 127.0.0.1, made by CTest's
        // smtp_tls_stall_relay_certificate before this runs.
        QFile certificateFile(QStringLiteral(TLS_STALL_RELAY_CERTIFICATE));
        QFile keyFile(QStringLiteral(TLS_STALL_RELAY_KEY));
        QVERIFY2(certificateFile.open(QIODevice::ReadOnly) && keyFile.open(QIODevice::ReadOnly),
                 "the relay's certificate is missing: run this test through CTest");
        certificate = QSslCertificate(&certificateFile);
        key = QSslKey(&keyFile, QSsl::Rsa);
        QVERIFY(!certificate.isNull() && !key.isNull());
    }

    void relayThatStopsReadingAfter354()
    {
        ScriptedSmtpServer server;
        server.replies[QStringLiteral("EHLO")]
            = QStringLiteral("250-test.example\r\n250-SIZE 100000000\r\n250 STARTTLS");
        server.tlsCertificate = certificate;
        server.tlsKey = key;
        server.stallInData = true;

        SmtpControl control;
        control.setTransportSecurity(smtp::TransportSecurity::StartTls);
#ifdef Q_OS_WIN
        // Qt gives schannel a client's own CAs in a key-less PKCS#12 file, which Wine's
        // crypt32 refuses; a root of the user's store reaches it on Windows and Wine alike.
        const TrustedRoot trusted(certificate);
        QVERIFY2(trusted.added(), "the certificate could not be added to the user's Root store");
#else
        control.setExtraCaCertificates({certificate});
#endif
        SmtpTimeouts timeouts;
        timeouts.dataBlock = std::chrono::milliseconds(500);
        control.setTimeouts(timeouts);
        QList<SmtpErrorEvent> errors;
        connect(&control, &SmtpControl::OnError, this, [&](SmtpErrorEvent *error) {
            error->CancelDisplay = true;
            errors.append(*error);
        });
        qint64 mostTransferred = 0;
        qint64 total = 0;
        connect(&control, &SmtpControl::OnDocInput, this, [&](SmtpDocInput *doc) {
            if (doc->State() == SmtpDocInput::DocData)
                mostTransferred = std::max(mostTransferred, doc->BytesTransferred());
            total = doc->BytesTotal();
        });

        control.setRemoteHost(QStringLiteral("localhost"));
        control.setResolvedAddresses({QHostAddress::LocalHost});
        control.setRemotePort(server.port());
        control.Connect();
        QVERIFY(settle(control));
#ifdef Q_OS_WIN
        QEXPECT_FAIL(
            "",
            "Wine 8: for the relay in this process Qt picks the server certificate with "
            "CertFindChainInStore, which Wine has only as a stub that finds nothing, so Qt refuses the "
            "certificate (\"cannot be used for a server\") and the relay drops the connection in the handshake",
            Abort);
#endif
        QVERIFY2(control.State() == SmtpControl::Connected,
                 qPrintable(errors.isEmpty() ? QStringLiteral("not connected") : errors.first().Description));
        QVERIFY(control.tlsActive());

        // About 30 MB: far more than the loopback buffers and Qt's hold between them.
        const QString line = QString(76, QLatin1Char('M'));
        QStringList lines;
        for (int i = 0; i < 400000; ++i)
            lines << line;
        control.SendDocument(orderHeaders(), lines.join(QStringLiteral("\r\n")));
        QVERIFY(settle(control, 60000));

        QCOMPARE(errors.size(), 1);
        QCOMPARE(errors.first().Scode, int(SmtpControl::TimedOut));
        QVERIFY2(errors.first().Description.contains(QStringLiteral("take the message data")),
                 qPrintable(errors.first().Description));
        QVERIFY(!errors.first().Description.contains(QStringLiteral("may already have")));
        // The progress followed the bytes on the wire: it never reached the whole message.
        QVERIFY(total > 30'000'000);
        QVERIFY2(mostTransferred < total, qPrintable(QStringLiteral("%1 of %2").arg(mostTransferred).arg(total)));
        QCOMPARE(control.State(), int(SmtpControl::Disconnected));
    }
};

QTEST_MAIN(TlsStallTest)
#include "TlsStallTest.moc"
