// One e-mailed order from Connect to delivery in the relay's Maildir, in clear text and
// over STARTTLS: the e-mail window and its SMTP control against msmtp (and swaks, in clear
// text) sending the same message to the same private Postfix relay, interleaved, in the
// same run. Prints medians and ratios.
#include "BuildConfig.h"
#include "PostfixRelay.h"
#include "RelayOnLoopback.h"
#include "mail/EMailFrm.h"
#include "mail/OrderMessage.h"
#include "platform/MessageBox.h"
#include "smtp/SmtpControl.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryFile>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace {

const QString orderAddress = QStringLiteral("orders@brevato.example");

QStringList orderBody()
{
    OrderFields order;
    order.name = "Ann Smith";
    order.company = "Smith, Jones & Co";
    order.cardNo = "4111 1111 1111 1111";
    order.phone = "555-1234";
    order.addressLines = {"1 Main St", "Springfield"};
    order.email = "ann@acme.example";
    order.agent = "Brevato Sales";
    order.copies = 3;
    order.users = 10;
    order.total = 1234.5;
    order.commentLines = {"Please invoice in March."};
    order.cardType = "VISA";
    order.cardName = "A SMITH";
    order.cardExpiry = "12/27";
    order.dateText = "12-Dec-2026";
    const std::optional<std::vector<std::string>> message = makeOrderMessage(order, 1797110607u, BuildConfig::OrderKey);
    QStringList lines;
    for (const std::string &line : message.value())
        lines << QString::fromLatin1(line.data(), static_cast<qsizetype>(line.size()));
    return lines;
}

bool waitForDelivery(const PostfixRelay &relay, qsizetype count)
{
    return !relay.waitForMessages(static_cast<int>(count), 20000).isEmpty();
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// One sender's times over the rounds.
struct Series {
    const char *name;
    std::vector<double> ms;
    double first = 0; // the warm-up send: the form's first TLS use loads and sets up the TLS library

    double median() const { return ::median(ms); }
    void print() const
    {
        std::printf("  %-58s median %8.2f ms (min %.2f, max %.2f; first %.2f)\n", name, median(),
                    *std::min_element(ms.begin(), ms.end()), *std::max_element(ms.begin(), ms.end()), first);
    }
};

void printRatio(const char *what, const Series &ours, const Series &baseline, double target)
{
    const double ratio = ours.median() / baseline.median();
    std::printf("  ratio %s: %.3f (target <= %.1f) %s\n", what, ratio, target, ratio <= target ? "MET" : "NOT MET");
}

// The e-mail window and its control, one per transport security mode, driven as the customer does.
class OursSender {
public:
    OursSender(const PostfixRelay &relay, smtp::TransportSecurity security, const QStringList &body)
        : relay_(relay)
        , body_(body)
    {
        EmailSettings settings = relayOnLoopback(relay.port());
        settings.transportSecurity = security;
        settings.extraCaCertificates = relay.certificate();
        form_ = std::make_unique<TEmailForm>(nullptr, settings);
        form_->show();
    }

    // Connect, Send (verify, headers, body), until the relay has delivered it; -1 on failure.
    double send()
    {
        auto *connectButton = form_->findChild<QPushButton *>(QStringLiteral("btnConnect"));
        auto *sendButton = form_->findChild<QPushButton *>(QStringLiteral("btnSend"));
        auto *disconnectButton = form_->findChild<QPushButton *>(QStringLiteral("btnDisconnect"));
        // Each round is a new order: the window sends an accepted body only once.
        form_->setMessageBody(body_);
        const qsizetype before = relay_.messages().size();
        QElapsedTimer clock;
        clock.start();
        connectButton->click();
        if (!idle() || form_->smtpControl()->State() != SmtpControl::Connected)
            return -1;
        const double connected = static_cast<double>(clock.nsecsElapsed()) / 1e6;
        sendButton->click();
        const double sent = static_cast<double>(clock.nsecsElapsed()) / 1e6;
        if (!waitForDelivery(relay_, before + 1))
            return -1;
        const double ms = static_cast<double>(clock.nsecsElapsed()) / 1e6;
        if (std::getenv("SMTP_BENCH_PHASES"))
            std::fprintf(stderr, "connect %.2f send %.2f delivered %.2f\n", connected, sent - connected, ms - sent);
        disconnectButton->click();
        idle();
        form_->show(); // the confirmation timer may have closed it
        return ms;
    }

private:
    // Waits for Busy to fall without polling, as the window's own Send does.
    bool idle()
    {
        SmtpControl *control = form_->smtpControl();
        if (!control->Busy())
            return true;
        QEventLoop wait;
        QObject::connect(control, &SmtpControl::BusyChanged, &wait, [&wait](bool busy) {
            if (!busy)
                wait.quit();
        });
        QTimer::singleShot(20000, &wait, [&wait] { wait.exit(1); });
        return wait.exec() == 0;
    }

    const PostfixRelay &relay_;
    const QStringList body_;
    std::unique_ptr<TEmailForm> form_;
};

// Runs a sending program to its end and waits for the delivery; -1 on failure.
double runSender(const PostfixRelay &relay, const QString &program, const QStringList &arguments,
                 const QString &stdinFile = {})
{
    const qsizetype before = relay.messages().size();
    QElapsedTimer clock;
    clock.start();
    QProcess process;
    if (!stdinFile.isEmpty())
        process.setStandardInputFile(stdinFile);
    process.start(program, arguments);
    if (!process.waitForFinished(20000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        std::fprintf(stderr, "%s failed: %s\n", qPrintable(program), process.readAllStandardError().constData());
        return -1;
    }
    if (!waitForDelivery(relay, before + 1))
        return -1;
    return static_cast<double>(clock.nsecsElapsed()) / 1e6;
}

}

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    platform::setApplicationTitle(QStringLiteral("Brevato V3 Registration Form"));
    platform::setMessageHandler(
        [](platform::MessageKind, const QString &text) { std::fprintf(stderr, "message: %s\n", qPrintable(text)); });
    const int rounds = argc > 1 ? std::max(3, std::atoi(argv[1])) : 15;

    // One relay for every sender: STARTTLS is offered, and taken by the TLS senders only.
    PostfixRelay relay({true});
    QString why;
    if (!relay.start(&why)) {
        std::fprintf(stderr, "cannot start the relay: %s\n", qPrintable(why));
        return 1;
    }
    const QStringList body = orderBody();
    OursSender oursPlain(relay, smtp::TransportSecurity::Off, body);
    OursSender oursTls(relay, smtp::TransportSecurity::StartTls, body);

    // The same message, as the control puts it on the wire, for swaks and msmtp.
    QTemporaryFile data;
    data.open();
    {
        QStringList message
            = {QStringLiteral("To: ") + orderAddress,
               QStringLiteral("From: ") + orderAddress,
               QStringLiteral("Subject: BV V3 Registration"),
               QStringLiteral("Message-Id: Brevato V3 Registration Form_12-12-2026_21:0:0_") + orderAddress,
               QStringLiteral("Content-Type: TEXT/PLAIN charset=US-ASCII"),
               QStringLiteral("Date: Sat, 12 Dec 2026 21:00:00 +0000"),
               QString()};
        message += body;
        data.write(message.join(QLatin1Char('\n')).toUtf8() + "\n");
        data.flush();
    }
    // msmtp's two accounts: clear text, and STARTTLS trusting the relay's CA (verification on).
    QTemporaryFile msmtpConfig;
    msmtpConfig.open();
    msmtpConfig.write(QStringLiteral("defaults\nhost 127.0.0.1\nport %1\nfrom %2\nauth off\nlogfile\n"
                                     "account plain\ntls off\n"
                                     "account starttls\ntls on\ntls_starttls on\ntls_trust_file %3\n")
                          .arg(relay.port())
                          .arg(orderAddress, relay.caPemPath())
                          .toUtf8());
    msmtpConfig.flush();
    auto msmtp = [&](const char *account) {
        return runSender(relay, QStringLiteral("msmtp"),
                         {QStringLiteral("-C"), msmtpConfig.fileName(), QStringLiteral("-a"),
                          QString::fromLatin1(account), orderAddress},
                         data.fileName());
    };
    auto swaks = [&] {
        return runSender(relay, QStringLiteral("swaks"),
                         {QStringLiteral("--server"), QStringLiteral("127.0.0.1"), QStringLiteral("--port"),
                          QString::number(relay.port()), QStringLiteral("--from"), orderAddress, QStringLiteral("--to"),
                          orderAddress, QStringLiteral("--data"), data.fileName(), QStringLiteral("--silent"),
                          QStringLiteral("2")});
    };

    Series oursPlainMs{"e-mail window + SmtpControl, clear text", {}};
    Series msmtpPlainMs{"msmtp, clear text (process start to delivered)", {}};
    Series swaksPlainMs{"swaks, clear text (process start to delivered)", {}};
    Series oursTlsMs{"e-mail window + SmtpControl, STARTTLS", {}};
    Series msmtpTlsMs{"msmtp, STARTTLS (process start to delivered)", {}};
    const std::vector<std::pair<Series *, std::function<double()>>> senders = {
        {&oursPlainMs, [&] { return oursPlain.send(); }},
        {&msmtpPlainMs, [&] { return msmtp("plain"); }},
        {&swaksPlainMs, swaks},
        {&oursTlsMs, [&] { return oursTls.send(); }},
        {&msmtpTlsMs, [&] { return msmtp("starttls"); }},
    };
    for (int round = -1; round < rounds; ++round) { // round -1 warms every path up
        for (const auto &[series, send] : senders) {
            const double ms = send();
            if (ms < 0) {
                std::fprintf(stderr, "%s failed\n%s\n", series->name, qPrintable(relay.log().right(2000)));
                return 1;
            }
            if (round >= 0)
                series->ms.push_back(ms);
            else
                series->first = ms;
        }
    }
    // Both TLS senders really ran under TLS, every time, and the clear-text ones did not.
    const qsizetype tlsSessions = relay.log().count(QStringLiteral("TLS connection established"));
    if (tlsSessions != 2 * (rounds + 1)) {
        std::fprintf(stderr, "the relay saw %lld TLS sessions, not %d\n", static_cast<long long>(tlsSessions),
                     2 * (rounds + 1));
        return 1;
    }
    std::printf("SMTP delivery of one order (Connect, Send, delivered) to a loopback Postfix, %d rounds each, "
                "interleaved\n",
                rounds);
    for (const Series *series : {&oursPlainMs, &msmtpPlainMs, &swaksPlainMs, &oursTlsMs, &msmtpTlsMs})
        series->print();
    printRatio("clear text, ours / msmtp", oursPlainMs, msmtpPlainMs, 1.2);
    printRatio("clear text, ours / swaks", oursPlainMs, swaksPlainMs, 1.2);
    printRatio("STARTTLS, ours / msmtp  ", oursTlsMs, msmtpTlsMs, 1.0);
    return 0;
}
