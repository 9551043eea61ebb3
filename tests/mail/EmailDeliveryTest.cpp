// The e-mail road end to end: the order typed into the main window travels through a
// real Postfix relay on loopback into a Maildir, and the seller's decoder reads it back,
// from the files or from a Dovecot serving that Maildir over IMAPS.
#include "DovecotServer.h"
#include "EmailRoad.h"
#include "MessageRecorder.h"
#include "PostfixRelay.h"
#include "app/MainFrm.h"
#include "mail/EMailFrm.h"
#include "smtp/SmtpControl.h"

#include <QComboBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

namespace {

// Carries an order from the main window through a real mail relay on loopback into a Maildir, then
// reads it back with the seller's decoder program, once from the files and once over IMAPS.
// fillOrder types a complete order into the main window and prices it. runEmailRoad drives it
// through the e-mail window, which setPeers wires to the main window. split cuts a delivered
// message into Delivered's header lines and body. Each test starts its own relay and checks both
// the delivered message and the decoder's JSON output.
void fillOrder(TMainForm &form)
{
    form.findChild<QLineEdit *>("edtName")->setText(QStringLiteral("Ann Smith"));
    form.findChild<QLineEdit *>("edtCompany")->setText(QStringLiteral("Smith, Jones & Co"));
    form.findChild<QPlainTextEdit *>("edtAddress")->setPlainText(QStringLiteral("1 Main St\nSpringfield"));
    form.findChild<QLineEdit *>("edtPhone")->setText(QStringLiteral("555-1234"));
    form.findChild<QLineEdit *>("edtEMail")->setText(QStringLiteral("ann@acme.example"));
    form.findChild<QSpinBox *>("edtLicenseNo")->setValue(10);
    form.findChild<QSpinBox *>("edtCopyNo")->setValue(3);
    form.findChild<QPlainTextEdit *>("edtComments")->setPlainText(QStringLiteral("Please invoice in March."));
    form.findChild<QComboBox *>("cmbCardType")->setCurrentIndex(1);
    form.findChild<QLineEdit *>("edtCardName")->setText(QStringLiteral("A SMITH"));
    form.findChild<QLineEdit *>("edtCardNo")->setText(QStringLiteral("4111 1111 1111 1111"));
    form.findChild<QLineEdit *>("edtCardExpDt")->setText(QStringLiteral("12/27"));
    form.ComputePrice();
}

// The header lines and the body of a delivered message (Maildir files end lines with LF).
struct Delivered {
    QStringList headers;
    QString body;
};

Delivered split(const QByteArray &message)
{
    // The first LF LF ends the headers, and the body starts two bytes later. With no blank line,
    // indexOf gives -1, so left returns the whole message and mid starts at offset 1.
    const qsizetype blank = message.indexOf("\n\n");
    return {QString::fromUtf8(message.left(blank)).split(QLatin1Char('\n')), QString::fromUtf8(message.mid(blank + 2))};
}

}

class EmailDeliveryTest : public QObject {
    Q_OBJECT

private:
    // Settings aimed at the relay's loopback port; transport security is left to the caller.
    static EmailSettings settingsFor(const PostfixRelay &relay)
    {
        EmailSettings settings;
        settings.relayHost = QStringLiteral("127.0.0.1");
        settings.relayPort = relay.port();
        return settings;
    }

private Q_SLOTS:
    void initTestCase() { platform::setApplicationTitle(QStringLiteral("Brevato V3 Registration Form")); }

    // The same delivery, over plain SMTP and over STARTTLS.
    void orderArrivesAndDecodes_data()
    {
        QTest::addColumn<bool>("startTls");
        QTest::newRow("plain") << false;
        QTest::newRow("STARTTLS") << true;
    }
    void orderArrivesAndDecodes()
    {
        QFETCH(bool, startTls);
        // The relay is started per row, and start reports through the string why it failed.
        PostfixRelay relay({startTls});
        QString why;
        QVERIFY2(relay.start(&why), qPrintable(why));

        // The mode set here, whatever this build's default: a seller's build may differ.
        EmailSettings settings = settingsFor(relay);
        settings.transportSecurity = startTls ? smtp::TransportSecurity::StartTls : smtp::TransportSecurity::Off;
        // The relay's own certificate is added to the trusted set, so the client can accept it.
        if (startTls)
            settings.extraCaCertificates = relay.certificate();
        MessageRecorder messages;
        TMainForm form;
        TEmailForm email(nullptr, settings);
        form.setPeers(nullptr, &email, nullptr);
        form.show();
        fillOrder(form);
        // Drops anything recorded while the form was filled, so only boxes shown during delivery
        // count.
        messages.clear();
        QSignalSpy delivered(&email, &TEmailForm::orderDelivered);

        // runEmailRoad returns after the send and its delayed confirmation, as the delivered count
        // of one right after it shows.
        runEmailRoad(form, email);
        QCOMPARE(messages.messages(), QStringList());
        QCOMPARE(delivered.count(), 1);
        // tlsActive tells whether the connection was actually upgraded; in the plain row it proves
        // no TLS was used.
        QCOMPARE(email.smtpControl()->tlsActive(), startTls);

        const QList<QByteArray> mail = relay.waitForMessages(1);
        QCOMPARE(mail.size(), 1);
        const Delivered message = split(mail.first());
        // The recipient is the build's order address, not a fixed test value.
        const QString order = QString::fromUtf8(BuildConfig::OrderAddress);
        QVERIFY(message.headers.contains(QStringLiteral("To: ") + order));
        QVERIFY(message.headers.contains(QStringLiteral("From: ") + order));
        QVERIFY(message.headers.contains(QStringLiteral("Subject: BV V3 Registration")));
        QVERIFY(message.headers.contains(QStringLiteral("Content-Type: TEXT/PLAIN charset=US-ASCII")));
        // Exactly one Message-Id must match: unpadded date and time parts, 16 lowercase hex
        // digits, then the escaped order address.
        QCOMPARE(
            message.headers
                .filter(QRegularExpression(
                    QStringLiteral("^Message-Id: <Brevato_V3_Registration_"
                                   "Form_\\d{1,2}-\\d{1,2}-\\d{4}_\\d{1,2}\\.\\d{1,2}\\.\\d{1,2}_[0-9a-f]{16}_%1>$")
                        .arg(QRegularExpression::escape(order))))
                .size(),
            1);
        QCOMPARE(message.headers.filter(QRegularExpression(QStringLiteral("^Date: "))).size(), 1);
        const QString memo = email.findChild<QPlainTextEdit *>("memMsgBody")->toPlainText();
        // The delivered body is the memo plus a final LF ending its last line.
        QCOMPARE(message.body, memo + QLatin1Char('\n'));
        if (startTls)
            QVERIFY(relay.log().contains(QStringLiteral("TLS connection established from localhost[127.0.0.1]")));

        // The seller's side reads the order back from the Maildir as delivered, as a batch.
        QProcess decoder;
        decoder.start(QStringLiteral(BREVATO_ORDER_DECODE), {QStringLiteral("--format"), QStringLiteral("json"),
                                                             QStringLiteral("--reveal-card"), relay.maildir()});
        QVERIFY(decoder.waitForFinished(10000));
        QCOMPARE(decoder.readAllStandardError(), QByteArray());
        QCOMPARE(decoder.exitCode(), 0);
        const QJsonArray orders = QJsonDocument::fromJson(decoder.readAllStandardOutput()).array();
        QCOMPARE(orders.size(), 1);
        const QJsonObject decoded = orders.first().toObject();
        QVERIFY(
            decoded.value(QStringLiteral("source")).toString().startsWith(relay.maildir() + QStringLiteral("/new/")));
        QVERIFY(decoded.value(QStringLiteral("messageId"))
                    .toString()
                    .startsWith(QStringLiteral("<Brevato_V3_Registration_Form_")));
        // A null duplicate_of means the single message is not flagged as a repeat.
        QVERIFY(decoded.value(QStringLiteral("duplicate_of")).isNull());
        QCOMPARE(decoded.value(QStringLiteral("name")).toString(), QStringLiteral("Ann Smith"));
        QCOMPARE(decoded.value(QStringLiteral("company")).toString(), QStringLiteral("Smith, Jones & Co"));
        QCOMPARE(decoded.value(QStringLiteral("cardNumber")).toString(), QStringLiteral("4111111111111111"));
        QCOMPARE(decoded.value(QStringLiteral("nameOnCard")).toString(), QStringLiteral("A SMITH"));
    }

    // The whole product: customer to seller. Postfix delivers into the Maildir that Dovecot
    // serves, and the decoder reads the order from the mailbox over IMAPS, once.
    void orderReadFromTheMailboxOverImaps()
    {
        // Plain SMTP here, since this test is about the IMAPS leg.
        PostfixRelay relay({});
        QString why;
        QVERIFY2(relay.start(&why), qPrintable(why));
        EmailSettings settings = settingsFor(relay);
        settings.transportSecurity = smtp::TransportSecurity::Off;
        MessageRecorder messages;
        TMainForm form;
        TEmailForm email(nullptr, settings);
        form.setPeers(nullptr, &email, nullptr);
        form.show();
        fillOrder(form);
        messages.clear();
        runEmailRoad(form, email);
        QCOMPARE(messages.messages(), QStringList());
        QCOMPARE(relay.waitForMessages(1).size(), 1);

        // The IMAPS server starts only after delivery, serving the relay's Maildir.
        DovecotServer dovecot({true, relay.maildir().toStdString()});
        std::string dovecotWhy;
        QVERIFY2(dovecot.start(&dovecotWhy), dovecotWhy.c_str());
        QTemporaryDir seller;
        QFile password(seller.filePath(QStringLiteral("orders.pass")));
        QVERIFY(password.open(QIODevice::WriteOnly));
        // The password file holds the password and a newline and is made readable and writable by
        // its owner only.
        password.write(QByteArray(DovecotServer::Password) + "\n");
        password.close();
        QVERIFY(password.setPermissions(QFile::ReadOwner | QFile::WriteOwner));
        // The same ledger path is passed to both runs; the second run finding no orders is what
        // shows the mailbox order is read once.
        const QStringList arguments
            = {QStringLiteral("--format"),
               QStringLiteral("json"),
               QStringLiteral("--reveal-card"),
               QStringLiteral("--ledger"),
               seller.filePath(QStringLiteral("orders.ledger")),
               QStringLiteral("--password-file"),
               password.fileName(),
               QStringLiteral("--ca-file"),
               QString::fromStdString(dovecot.certificatePath()),
               QStringLiteral("imaps://orders%40example.com@localhost:%1/INBOX").arg(dovecot.imapsPort())};
        // Each call starts a new decoder with the same arguments and ledger, and returns its exit
        // code, standard output and standard error.
        const auto decode = [&arguments] {
            QProcess decoder;
            decoder.start(QStringLiteral(BREVATO_ORDER_DECODE), arguments);
            decoder.waitForFinished(30000);
            return std::make_tuple(decoder.exitCode(), decoder.readAllStandardOutput(), decoder.readAllStandardError());
        };
        const auto [status, out, err] = decode();
        QCOMPARE(err, QByteArray());
        QCOMPARE(status, 0);
        const QJsonArray orders = QJsonDocument::fromJson(out).array();
        QCOMPARE(orders.size(), 1);
        const QJsonObject decoded = orders.first().toObject();
        // The source names the IMAP mailbox with its UIDVALIDITY rather than a file path.
        QVERIFY(decoded.value(QStringLiteral("source")).toString().contains(QStringLiteral("/INBOX;UIDVALIDITY=")));
        QCOMPARE(decoded.value(QStringLiteral("name")).toString(), QStringLiteral("Ann Smith"));
        QCOMPARE(decoded.value(QStringLiteral("company")).toString(), QStringLiteral("Smith, Jones & Co"));
        QCOMPARE(decoded.value(QStringLiteral("email")).toString(), QStringLiteral("ann@acme.example"));
        QCOMPARE(decoded.value(QStringLiteral("cardNumber")).toString(), QStringLiteral("4111111111111111"));
        QCOMPARE(decoded.value(QStringLiteral("nameOnCard")).toString(), QStringLiteral("A SMITH"));
        QCOMPARE(decoded.value(QStringLiteral("comments")).toString(), QStringLiteral("Please invoice in March."));

        // The second run gives no error and an empty array.
        const auto [againStatus, againOut, againErr] = decode();
        QCOMPARE(againErr, QByteArray());
        QCOMPARE(QJsonDocument::fromJson(againOut).array().size(), 0);
    }
};

QTEST_MAIN(EmailDeliveryTest)
#include "EmailDeliveryTest.moc"
