// A relay host with several addresses: one that swallows the connection attempt does
// not keep the client from the next, and all attempts share the connect time-out.
#include "ScriptedSmtpServer.h"
#include "smtp/SmtpControl.h"

#include <QElapsedTimer>
#include <QTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// A listening socket whose accept queue is full: further connection attempts get no
// answer at all, as from a host behind a firewall that drops them. Port 0 takes a free one.
class BlackHole {
public:
    BlackHole(const char *address, quint16 port)
    {
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_port = htons(port);
        inet_pton(AF_INET, address, &at.sin_addr);
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        const int yes = 1;
        ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        if (::bind(listener_, reinterpret_cast<sockaddr *>(&at), sizeof at) != 0 || ::listen(listener_, 0) != 0)
            return;
        socklen_t length = sizeof at;
        if (::getsockname(listener_, reinterpret_cast<sockaddr *>(&at), &length) != 0)
            return;
        port_ = ntohs(at.sin_port);
        // Fill the queue (a backlog of 0 still holds one connection, sometimes two).
        for (int &filler : fillers_) {
            filler = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
            ::connect(filler, reinterpret_cast<sockaddr *>(&at), sizeof at);
        }
        ready_ = true;
    }
    ~BlackHole()
    {
        for (int filler : fillers_)
            ::close(filler);
        ::close(listener_);
    }
    BlackHole(const BlackHole &) = delete;
    BlackHole &operator=(const BlackHole &) = delete;

    bool ready() const { return ready_; }
    quint16 port() const { return port_; }

private:
    int listener_ = -1;
    int fillers_[3] = {-1, -1, -1};
    quint16 port_ = 0;
    bool ready_ = false;
};

}

class AddressRaceTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void aSilentFirstAddressDoesNotHoldUpTheNext()
    {
        ScriptedSmtpServer server; // on 127.0.0.1
        BlackHole hole("127.0.0.2", server.port());
        QVERIFY(hole.ready());
        SmtpControl control;
        control.setRemoteHost(QStringLiteral("relay.example"));
        control.setRemotePort(server.port());
        control.setTransportSecurity(smtp::TransportSecurity::Off); // a scripted relay without TLS
        control.setResolvedAddresses({QHostAddress(QStringLiteral("127.0.0.2")), QHostAddress::LocalHost});
        QList<int> errors;
        connect(&control, &SmtpControl::OnError, this, [&](SmtpErrorEvent *error) {
            error->CancelDisplay = true;
            errors << error->Scode;
        });
        QElapsedTimer clock;
        clock.start();
        control.Connect();
        QVERIFY(QTest::qWaitFor([&] { return !control.Busy(); }, 20000));
        QCOMPARE(errors, QList<int>());
        QCOMPARE(control.State(), int(SmtpControl::Connected));
        QCOMPARE(server.connections, 1);
        // The next address is tried 250 ms after the first: ten times that and more, yet
        // well inside the 30 s the first address alone could take.
        QVERIFY2(clock.elapsed() < 10000, qPrintable(QString::number(clock.elapsed())));
    }

    void allAddressesSilentEndsWithinTheConnectBudget()
    {
        BlackHole first("127.0.0.2", 0);
        QVERIFY(first.ready());
        BlackHole second("127.0.0.3", first.port());
        QVERIFY(second.ready());
        SmtpControl control;
        SmtpTimeouts timeouts;
        timeouts.connect = std::chrono::milliseconds(1500);
        control.setTimeouts(timeouts);
        control.setRemoteHost(QStringLiteral("relay.example"));
        control.setRemotePort(first.port());
        control.setTransportSecurity(smtp::TransportSecurity::Off); // a scripted relay without TLS
        control.setResolvedAddresses(
            {QHostAddress(QStringLiteral("127.0.0.2")), QHostAddress(QStringLiteral("127.0.0.3"))});
        QList<SmtpErrorEvent> errors;
        connect(&control, &SmtpControl::OnError, this, [&](SmtpErrorEvent *error) {
            error->CancelDisplay = true;
            errors << *error;
        });
        QElapsedTimer clock;
        clock.start();
        control.Connect();
        QVERIFY(QTest::qWaitFor([&] { return !control.Busy(); }, 20000));
        QCOMPARE(errors.size(), 1);
        QCOMPARE(errors.first().Scode, int(SmtpControl::TimedOut));
        QCOMPARE(control.State(), int(SmtpControl::Disconnected));
        // Ten times the 1.5 s budget: far from the 30 s default, or from waiting on and on.
        QVERIFY2(clock.elapsed() < 15000, qPrintable(QString::number(clock.elapsed())));
    }
};

QTEST_MAIN(AddressRaceTest)
#include "AddressRaceTest.moc"
