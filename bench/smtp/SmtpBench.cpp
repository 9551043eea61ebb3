// One e-mailed order from Connect to delivery in the relay's Maildir: the e-mail window
// and its SMTP control against swaks sending the same message to the same private
// Postfix relay, interleaved, in the same run. Prints medians and the ratio.
#include "BuildConfig.h"
#include "PostfixRelay.h"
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

}

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    platform::setApplicationTitle(QStringLiteral("Brevato V3 Registration Form"));
    platform::setMessageHandler(
        [](platform::MessageKind, const QString &text) { std::fprintf(stderr, "message: %s\n", qPrintable(text)); });
    const int rounds = argc > 1 ? std::max(3, std::atoi(argv[1])) : 15;

    PostfixRelay relay({false});
    QString why;
    if (!relay.start(&why)) {
        std::fprintf(stderr, "cannot start the relay: %s\n", qPrintable(why));
        return 1;
    }

    EmailSettings settings;
    settings.orderAddress = orderAddress;
    settings.senderAddress = orderAddress;
    settings.relayHost = QStringLiteral("127.0.0.1");
    settings.relayPort = relay.port();
    TEmailForm form(nullptr, settings);
    form.setMessageBody(orderBody());
    form.show();
    auto *connectButton = form.findChild<QPushButton *>(QStringLiteral("btnConnect"));
    auto *sendButton = form.findChild<QPushButton *>(QStringLiteral("btnSend"));
    auto *disconnectButton = form.findChild<QPushButton *>(QStringLiteral("btnDisconnect"));
    SmtpControl *control = form.smtpControl();
    // Waits for Busy to fall without polling, as the window's own Send does.
    auto idle = [control] {
        if (!control->Busy())
            return true;
        QEventLoop wait;
        QObject::connect(control, &SmtpControl::BusyChanged, &wait, [&wait](bool busy) {
            if (!busy)
                wait.quit();
        });
        QTimer::singleShot(20000, &wait, [&wait] { wait.exit(1); });
        return wait.exec() == 0;
    };

    // Ours: Connect, Send (verify, headers, body), until the relay has delivered it.
    auto ours = [&]() -> double {
        const qsizetype before = relay.messages().size();
        QElapsedTimer clock;
        clock.start();
        connectButton->click();
        if (!idle() || control->State() != SmtpControl::Connected)
            return -1;
        const double connected = static_cast<double>(clock.nsecsElapsed()) / 1e6;
        sendButton->click();
        const double sent = static_cast<double>(clock.nsecsElapsed()) / 1e6;
        if (!waitForDelivery(relay, before + 1))
            return -1;
        if (std::getenv("SMTP_BENCH_PHASES"))
            std::fprintf(stderr, "connect %.2f send %.2f delivered %.2f\n", connected, sent - connected,
                         static_cast<double>(clock.nsecsElapsed()) / 1e6 - sent);
        const double ms = static_cast<double>(clock.nsecsElapsed()) / 1e6;
        disconnectButton->click();
        idle();
        form.show(); // the confirmation timer may have closed it
        return ms;
    };

    // The same message, as the control puts it on the wire, for swaks.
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
        message += orderBody();
        data.write(message.join(QLatin1Char('\n')).toUtf8() + "\n");
        data.flush();
    }
    auto swaks = [&]() -> double {
        const qsizetype before = relay.messages().size();
        QElapsedTimer clock;
        clock.start();
        QProcess process;
        process.start(QStringLiteral("swaks"),
                      {QStringLiteral("--server"), QStringLiteral("127.0.0.1"), QStringLiteral("--port"),
                       QString::number(relay.port()), QStringLiteral("--from"), orderAddress, QStringLiteral("--to"),
                       orderAddress, QStringLiteral("--data"), data.fileName(), QStringLiteral("--silent"),
                       QStringLiteral("2")});
        if (!process.waitForFinished(20000) || process.exitCode() != 0 || !waitForDelivery(relay, before + 1))
            return -1;
        return static_cast<double>(clock.nsecsElapsed()) / 1e6;
    };

    ours();
    swaks(); // warm both paths up
    std::vector<double> oursMs, swaksMs;
    for (int i = 0; i < rounds; ++i) {
        const double a = ours();
        const double b = swaks();
        if (a < 0 || b < 0) {
            std::fprintf(stderr, "a round failed (ours %.1f, swaks %.1f)\n%s\n", a, b,
                         qPrintable(relay.log().right(2000)));
            return 1;
        }
        oursMs.push_back(a);
        swaksMs.push_back(b);
    }
    const double oursMedian = median(oursMs);
    const double swaksMedian = median(swaksMs);
    std::printf("SMTP delivery of one order to a loopback Postfix, %d rounds each, interleaved\n", rounds);
    std::printf("  e-mail window + SmtpControl (Connect, Send, delivered): median %8.2f ms (min %.2f, max %.2f)\n",
                oursMedian, *std::min_element(oursMs.begin(), oursMs.end()),
                *std::max_element(oursMs.begin(), oursMs.end()));
    std::printf("  swaks, same message (process start to delivered):      median %8.2f ms (min %.2f, max %.2f)\n",
                swaksMedian, *std::min_element(swaksMs.begin(), swaksMs.end()),
                *std::max_element(swaksMs.begin(), swaksMs.end()));
    std::printf("  ratio ours / swaks: %.3f (target <= 1.2) %s\n", oursMedian / swaksMedian,
                oursMedian / swaksMedian <= 1.2 ? "MET" : "NOT MET");
    return 0;
}
