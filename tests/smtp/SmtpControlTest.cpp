// The SMTP control against a scripted server on loopback: the whole dialogue
// through a real socket, with the events a window would see.
#include "smtp/SmtpControl.h"
#include "ClosedLoopbackPort.h"
#include "ScriptedSmtpServer.h"
#include "SmtpOrderDriving.h"

#include <QSignalSpy>
#include <QSslSocket>
#include <QTest>

namespace {

// Every event of the control, as text, in the order delivered.
class EventLog : public QObject {
public:
    // Turns each signal of the control into one line of text in events. Document events are also
    // kept as Doc snapshots, and errors are copied after their CancelDisplay is set.
    explicit EventLog(SmtpControl &control)
    {
        connect(&control, &SmtpControl::OnStateChanged, this,
                [this](int state) { events << QStringLiteral("state %1").arg(state); });
        connect(&control, &SmtpControl::OnVerify, this, [this] { events << QStringLiteral("verify"); });
        connect(&control, &SmtpControl::OnDocInput, this, [this](SmtpDocInput *doc) {
            docs.append({doc->State(), doc->BytesTotal(), doc->BytesTransferred()});
            events << QStringLiteral("doc %1").arg(doc->State());
        });
        connect(&control, &SmtpControl::OnError, this, [this](SmtpErrorEvent *error) {
            error->CancelDisplay = true;
            errors.append(*error);
            events << QStringLiteral("error %1").arg(error->Scode);
        });
    }

    // The values one document event reported at the moment it was emitted.
    struct Doc {
        int state;
        qint64 total;
        qint64 transferred;
    };
    QStringList events;
    QList<Doc> docs;
    QList<SmtpErrorEvent> errors;
};

}

class SmtpControlTest : public QObject {
    Q_OBJECT

private:
    ScriptedSmtpServer *server = nullptr;
    SmtpControl *control = nullptr;
    EventLog *log = nullptr;

    // Unlike QuitTest, this sets no transport security, so the Opportunistic setting from init()
    // applies.
    void connectControl()
    {
        control->setRemoteHost(QStringLiteral("127.0.0.1"));
        control->setRemotePort(server->port());
        control->Connect();
        QVERIFY(settle(*control));
    }

    // Sends the test order headers with the given body, then waits until the control is idle.
    void send(const QString &body)
    {
        control->SendDocument(orderHeaders(), body);
        QVERIFY(settle(*control));
    }

private Q_SLOTS:
    // Without a TLS library the control never offers STARTTLS, and the rows about it
    // would pass for the wrong reason.
    void initTestCase() { QVERIFY(QSslSocket::supportsSsl()); }

    void init()
    {
        server = new ScriptedSmtpServer;
        control = new SmtpControl;
        // With Opportunistic, a STARTTLS that is refused or never offered leaves the session in
        // clear text with no error, as startTlsOfferedAndNot checks.
        control->setTransportSecurity(smtp::TransportSecurity::Opportunistic); // the scripted relay has no TLS
        log = new EventLog(*control);
    }

    void cleanup()
    {
        delete log;
        delete control;
        delete server;
    }

    void wholeSessionWithEventsInOrder()
    {
        connectControl();
        // A successful connect emits states 1 to 4, in order and nothing else.
        QCOMPARE(log->events, QStringList({"state 1", "state 2", "state 3", "state 4"}));
        QCOMPARE(control->State(), 4);

        control->Verify(QStringLiteral("orders@brevato.example"));
        // Busy is already true when Verify returns, before any reply has come.
        QVERIFY(control->Busy());
        QVERIFY(settle(*control));
        QCOMPARE(log->events.last(), QStringLiteral("verify"));

        // The body has a line starting with a dot, an empty line and no CR LF at its end.
        const QString body = QStringLiteral("first line\r\n.starts with a dot\r\n\r\nlast");
        send(body);
        QVERIFY(log->errors.isEmpty());
        QCOMPARE(server->messages.size(), 1);
        const QByteArray data = server->messages.first();
        QVERIFY(
            data.startsWith("To: orders@brevato.example\r\nFrom: orders@brevato.example\r\n"
                            "Subject: BV V3 Registration\r\nMessage-Id: id_1-2-2026_3:4:5_orders@brevato.example\r\n"
                            "Content-Type: TEXT/PLAIN charset=US-ASCII\r\nDate: "));
        // The leading dot arrives doubled, and a CR LF is added after the last line of the body.
        QVERIFY(data.endsWith("\r\n\r\nfirst line\r\n..starts with a dot\r\n\r\nlast\r\n"));
        QVERIFY(server->commands.contains(
            QStringLiteral("MAIL FROM:<orders@brevato.example> SIZE=%1").arg(data.size() + 3)));
        QVERIFY(server->commands.contains(QStringLiteral("RCPT TO:<orders@brevato.example>")));

        // Document states 1, 2, 3 (one or more, counting up to the whole), then 5.
        const qint64 total = data.size() + 3; // the data and the final "." line
        // There must be at least four events: state 1, state 2, one or more state-3 events, then
        // state 5.
        QVERIFY(log->docs.size() >= 4);
        QCOMPARE(log->docs.first().state, 1);
        QCOMPARE(log->docs.at(1).state, 2);
        qint64 previous = 0;
        // Every middle event is state 3 with the same total and a strictly larger transferred
        // count. The last of them must reach the total.
        for (qsizetype i = 2; i + 1 < log->docs.size(); ++i) {
            QCOMPARE(log->docs.at(i).state, 3);
            QCOMPARE(log->docs.at(i).total, total);
            QVERIFY(log->docs.at(i).transferred > previous);
            previous = log->docs.at(i).transferred;
        }
        QCOMPARE(previous, total);
        QCOMPARE(log->docs.last().state, 5);
        QCOMPARE(log->docs.last().transferred, total);
        // The collection given is not changed by sending.
        QCOMPARE(control->DocInput().Headers().Count(), 0);

        log->events.clear();
        control->Disconnect();
        QVERIFY(settle(*control));
        // Disconnect passes through state 5 before reaching state 6.
        QCOMPARE(log->events, QStringList({"state 5", "state 6"}));
        QCOMPARE(server->commands.last(), QStringLiteral("QUIT"));
    }

    void greetingRefused()
    {
        server->greeting = QStringLiteral("554 5.3.2 No SMTP service here");
        connectControl();
        // States 1 to 3 come, then the error carrying the reply code, then state 6. The
        // Description is the reply text after the code.
        QCOMPARE(log->events, QStringList({"state 1", "state 2", "state 3", "error 554", "state 6"}));
        QCOMPARE(log->errors.first().Description, QStringLiteral("5.3.2 No SMTP service here"));
        QCOMPARE(log->errors.first().Source, QStringLiteral("SmtpControl"));
    }

    void ehloRefusedThenHelo()
    {
        // A 500 reply to EHLO makes the control fall back to HELO with the same address literal,
        // with no error raised.
        server->replies[QStringLiteral("EHLO")] = QStringLiteral("500 5.5.1 Command unrecognized");
        connectControl();
        QCOMPARE(control->State(), 4);
        QVERIFY(server->commands.at(0).startsWith(QStringLiteral("EHLO [127.0.0.1]")));
        QCOMPARE(server->commands.at(1), QStringLiteral("HELO [127.0.0.1]"));
        QVERIFY(log->errors.isEmpty());
    }

    void startTlsOfferedAndNot_data()
    {
        QTest::addColumn<bool>("offered");
        QTest::newRow("offered, refused with 454") << true;
        QTest::newRow("not offered") << false;
    }
    // In both rows the session reaches state 4 with no error and no TLS. STARTTLS is sent only
    // when the EHLO reply offered it.
    void startTlsOfferedAndNot()
    {
        QFETCH(bool, offered);
        if (offered)
            server->replies[QStringLiteral("EHLO")] = QStringLiteral("250-test.example\r\n250 STARTTLS");
        connectControl();
        QCOMPARE(control->State(), 4);
        QCOMPARE(server->commands.contains(QStringLiteral("STARTTLS")), offered);
        QVERIFY(log->errors.isEmpty());
        QVERIFY(!control->tlsActive());
    }

    void verifyReplies_data()
    {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<bool>("verified");
        // Replies 250, 252, 502 and 554 all count as verified, and only 550 does not. No row
        // raises an error, and the state stays 4.
        QTest::newRow("250") << "250 orders@brevato.example" << true;
        QTest::newRow("252") << "252 2.0.0 orders@brevato.example" << true;
        QTest::newRow("502, valid address") << "502 5.5.1 VRFY command is disabled" << true;
        QTest::newRow("554, a policy refusal") << "554 5.7.1 Access denied" << true;
        QTest::newRow("550") << "550 5.1.1 User unknown" << false;
    }
    void verifyReplies()
    {
        QFETCH(QString, reply);
        QFETCH(bool, verified);
        server->replies[QStringLiteral("VRFY")] = reply;
        connectControl();
        log->events.clear();
        control->Verify(QStringLiteral("orders@brevato.example"));
        QVERIFY(settle(*control));
        // "Verified" here means an OnVerify event was emitted.
        QCOMPARE(log->events.contains(QStringLiteral("verify")), verified);
        QVERIFY(log->errors.isEmpty());
        QCOMPARE(control->State(), 4);
    }

    void refusalsDuringTheTransaction_data()
    {
        QTest::addColumn<QString>("verb");
        QTest::addColumn<QString>("reply");
        QTest::newRow("MAIL") << "MAIL"
                              << "553 5.7.1 Sender address rejected";
        QTest::newRow("RCPT") << "RCPT"
                              << "550 5.1.1 Recipient address rejected: User unknown";
        QTest::newRow("DATA") << "DATA"
                              << "451 4.3.0 Try again later";
        QTest::newRow("final dot, 4xx") << "."
                                        << "451 4.3.0 Error: queue file write error";
        QTest::newRow("final dot, 5xx") << "."
                                        << "554 5.7.1 Message refused";
    }
    void refusalsDuringTheTransaction()
    {
        QFETCH(QString, verb);
        QFETCH(QString, reply);
        // Keeps the server's usual reply to this verb so it can be restored for the second send.
        const QString accepted = server->replies.value(verb);
        server->replies[verb] = reply;
        connectControl();
        log->events.clear();
        send(QStringLiteral("body"));
        QCOMPARE(log->errors.size(), 1);
        // Scode is the reply's three-digit code, and Description is the text after the code and
        // its space. For example, "553 5.7.1 Sender address rejected" gives 553 and "5.7.1 Sender
        // address rejected".
        QCOMPARE(log->errors.first().Scode, reply.left(3).toInt());
        QCOMPARE(log->errors.first().Description, reply.mid(4));
        // The error comes first, then the document's end: never a finish without it.
        QCOMPARE(log->events.mid(log->events.indexOf(QStringLiteral("error %1").arg(reply.left(3)))),
                 QStringList({QStringLiteral("error %1").arg(reply.left(3)), "doc 5"}));
        // A refusal inside the transaction leaves the connection open in state 4.
        QCOMPARE(control->State(), 4);

        // The session is clean again: the next message goes through.
        server->replies[verb] = accepted;
        log->errors.clear();
        send(QStringLiteral("again"));
        QVERIFY(log->errors.isEmpty());
        // In the final-dot rows the refused message data had already reached the server's list, so
        // two messages are counted there.
        QCOMPARE(server->messages.size(), verb == QLatin1StringView(".") ? 2 : 1);
    }

    void serverClosingMidData()
    {
        // The server closes the connection partway through the message data. The 4000 long lines
        // keep the client still sending at that point.
        server->closeInDataAfter = 2000;
        connectControl();
        QStringList lines;
        for (int i = 0; i < 4000; ++i)
            lines << QStringLiteral("line %1 of an armoured body, long enough to take some room").arg(i);
        control->SendDocument(orderHeaders(), lines.join(QStringLiteral("\r\n")));
#ifdef Q_OS_WIN
        // On Windows, Abort stops this test at the first failing check below and records it as an
        // expected failure.
        QEXPECT_FAIL("",
                     "Wine 8: once the relay has closed its socket in the middle of the message data, the control's "
                     "socket gets no further notification (Qt asks for FD_READ and FD_CLOSE and is sent neither), so "
                     "neither an error nor the disconnection reaches the control before its data-block time-out",
                     Abort);
#endif
        QVERIFY(settle(*control));
        QCOMPARE(log->errors.size(), 1);
        QCOMPARE(log->errors.first().Scode, int(SmtpControl::ConnectionLost));
        QCOMPARE(log->docs.last().state, 5);
        // The ConnectionLost error must come before the document's final state-5 event.
        QVERIFY(log->events.indexOf(QStringLiteral("error 1003")) < log->events.lastIndexOf(QStringLiteral("doc 5")));
        QCOMPARE(control->State(), 6);
        QCOMPARE(log->events.last(), QStringLiteral("state 6"));
    }

    void silenceEndsInATimeout_data()
    {
        QTest::addColumn<QString>("verb");
        QTest::addColumn<QString>("awaited");
        QTest::newRow("greeting") << "greeting"
                                  << "the server's greeting";
        QTest::newRow("VRFY") << "VRFY"
                              << "the reply to VRFY";
        QTest::newRow("DATA") << "DATA"
                              << "the reply to DATA";
        QTest::newRow("final dot") << "."
                                   << "the reply to the end of the message data";
    }
    void silenceEndsInATimeout()
    {
        QFETCH(QString, verb);
        QFETCH(QString, awaited);
        // Only the step under test gets a short limit: the scripted server shares this
        // event loop, and a loaded machine must not make an earlier step time out.
        const std::chrono::milliseconds quick(300);
        SmtpTimeouts timeouts;
        if (verb == QLatin1StringView("greeting")) {
            server->greeting = ScriptedSmtpServer::Silent;
            // The greeting limit must be set before connecting. The limits for the other steps are
            // set after connectControl, so the connect steps keep their defaults.
            timeouts.greeting = quick;
            control->setTimeouts(timeouts);
        } else {
            server->replies[verb] = ScriptedSmtpServer::Silent;
        }
        connectControl();
        if (verb == QLatin1StringView("VRFY")) {
            timeouts.command = quick;
            control->setTimeouts(timeouts);
            control->Verify(QStringLiteral("orders@brevato.example"));
            QVERIFY(settle(*control));
        } else if (verb != QLatin1StringView("greeting")) {
            (verb == QLatin1StringView("DATA") ? timeouts.dataInit : timeouts.dataTerm) = quick;
            control->setTimeouts(timeouts);
            send(QStringLiteral("body"));
        }
        QCOMPARE(log->errors.size(), 1);
        QCOMPARE(log->errors.first().Scode, int(SmtpControl::TimedOut));
        // Once the whole order is out, the relay may have it: the text says so.
        if (verb == QLatin1StringView("."))
            QCOMPARE(log->errors.first().Description,
                     QStringLiteral("The server did not confirm the order in time. The mail server may already have "
                                    "the order: please check with the seller before sending it again."));
        else
            QCOMPARE(log->errors.first().Description,
                     QStringLiteral("The server did not answer in time while the client waited for %1.").arg(awaited));
        QCOMPARE(control->State(), 6);
        // A timeout never produces a verify event, not even in the VRFY row.
        QVERIFY(!log->events.contains(QStringLiteral("verify")));
    }

    void stalledDataEndsInATimeout()
    {
        server->stallInData = true;
        SmtpTimeouts timeouts;
        // With stallInData set the server stops taking data, and only the 500 ms dataBlock limit
        // ends the send.
        timeouts.dataBlock = std::chrono::milliseconds(500);
        control->setTimeouts(timeouts);
        connectControl();
        // Far more than the loopback buffers hold, so the writes must stall.
        const QString line = QString(76, QLatin1Char('M'));
        QStringList lines;
        // 400000 lines of 78 bytes with CR LF make about 31 MB.
        for (int i = 0; i < 400000; ++i)
            lines << line;
        send(lines.join(QStringLiteral("\r\n")));
        QCOMPARE(log->errors.size(), 1);
        QCOMPARE(log->errors.first().Scode, int(SmtpControl::TimedOut));
        QVERIFY(log->errors.first().Description.contains(QStringLiteral("take the message data")));
        // transferred staying below total shows the send stopped partway.
        QVERIFY(log->docs.last().transferred < log->docs.last().total);
        QCOMPARE(control->State(), 6);
    }

    void relayClosingAtEachStep_data()
    {
        QTest::addColumn<QString>("verb");
        // The verbs follow the order of the dialogue. The server closes the connection instead of
        // replying at that step.
        for (const char *verb : {"greeting", "EHLO", "VRFY", "MAIL", "RCPT", "DATA", "."})
            QTest::newRow(verb) << QString::fromLatin1(verb);
    }
    void relayClosingAtEachStep()
    {
        QFETCH(QString, verb);
        if (verb == QLatin1StringView("greeting"))
            server->greeting = ScriptedSmtpServer::Close;
        else
            server->replies[verb] = ScriptedSmtpServer::Close;
        connectControl();
        // Verify and the send run only while the state is still 4, so the test goes no further
        // than the step where the server closed.
        if (control->State() == 4) {
            control->Verify(QStringLiteral("orders@brevato.example"));
            QVERIFY(settle(*control));
            if (control->State() == 4)
                send(QStringLiteral("body"));
        }
        QCOMPARE(log->errors.size(), 1);
        QCOMPARE(log->errors.first().Scode, int(SmtpControl::ConnectionLost));
        QCOMPARE(control->State(), 6);
        // Document events must exist whenever the close came at MAIL or later. When they exist,
        // the last one must be state 5.
        QVERIFY(!log->docs.isEmpty() || verb == QLatin1StringView("greeting") || verb == QLatin1StringView("EHLO")
                || verb == QLatin1StringView("VRFY"));
        if (!log->docs.isEmpty())
            QCOMPARE(log->docs.last().state, 5);
    }

    void notSmtp()
    {
        // A non-SMTP greeting gives a NotSmtp error whose text includes the line received.
        server->greeting = QStringLiteral("HTTP/1.1 400 Bad Request");
        connectControl();
        QCOMPARE(log->errors.size(), 1);
        QCOMPARE(log->errors.first().Scode, int(SmtpControl::NotSmtp));
        QVERIFY(log->errors.first().Description.contains(QStringLiteral("HTTP/1.1 400 Bad Request")));
        QCOMPARE(control->State(), 6);
    }

    void connectionRefusedAndUnknownHost()
    {
        // The port is checked to be nonzero before it is used, and a connection to it is expected
        // to be refused.
        const ClosedLoopbackPort closedPort;
        QVERIFY(closedPort.port() != 0);
        control->setRemoteHost(QStringLiteral("127.0.0.1"));
        control->setRemotePort(closedPort.port());
        control->Connect();
        QVERIFY(settle(*control));
        QCOMPARE(log->errors.size(), 1);
        QCOMPARE(log->errors.first().Scode, int(SmtpControl::ConnectionRefused));
        QCOMPARE(log->events.last(), QStringLiteral("state 6"));

        log->errors.clear();
        SmtpTimeouts quick;
        // The lookup is limited to 3 s inside a 10 s wait. Either HostNotFound or TimedOut is
        // accepted, and the text must name the host in both cases.
        quick.lookup = std::chrono::seconds(3);
        control->setTimeouts(quick);
        control->setRemoteHost(QStringLiteral("no-such-relay.invalid"));
        control->Connect();
        QVERIFY(settle(*control, 10000));
        QCOMPARE(log->errors.size(), 1);
        QVERIFY(log->errors.first().Scode == SmtpControl::HostNotFound
                || log->errors.first().Scode == SmtpControl::TimedOut);
        QVERIFY(log->errors.first().Description.contains(QStringLiteral("no-such-relay.invalid")));
        QCOMPARE(control->State(), 6);
    }

    void emptyRelayHostIsAnErrorAtOnce_data()
    {
        QTest::addColumn<QString>("host");
        QTest::newRow("empty") << QString();
        QTest::newRow("blanks only") << QStringLiteral("  \t ");
    }
    // An empty host and a host of blanks only both give error 1001 right after state 1. The server
    // is never contacted.
    void emptyRelayHostIsAnErrorAtOnce()
    {
        QFETCH(QString, host);
        control->setRemoteHost(host);
        control->Connect();
        QVERIFY(settle(*control));
        QCOMPARE(log->events, QStringList({"state 1", "error 1001", "state 6"}));
        QCOMPARE(log->errors.first().Scode, int(SmtpControl::HostNotFound));
        QCOMPARE(log->errors.first().Description, QStringLiteral("No mail server is set to connect to."));
        QCOMPARE(server->connections, 0);
    }

    void verifyOrSendWhileNotConnectedIsRefused_data()
    {
        QTest::addColumn<bool>("send");
        QTest::addColumn<QString>("description");
        QTest::newRow("Verify") << false << "The address cannot be verified: not connected, or busy.";
        QTest::newRow("SendDocument") << true << "The message cannot be sent: not connected, or busy.";
    }
    void verifyOrSendWhileNotConnectedIsRefused()
    {
        QFETCH(bool, send);
        QFETCH(QString, description);
        QSignalSpy busy(control, &SmtpControl::BusyChanged);
        if (send)
            control->SendDocument(orderHeaders(), QStringLiteral("body"));
        else
            control->Verify(QStringLiteral("orders@brevato.example"));
        QVERIFY(settle(*control));
        QCOMPARE(busy.count(), 2); // raised and lowered, so a caller waiting on it sees the error
        // The only event is the error. The state stays Disconnected, and no connection is
        // attempted.
        QCOMPARE(log->events, QStringList({"error 1007"}));
        QCOMPARE(log->errors.first().Scode, int(SmtpControl::InvalidRequest));
        QCOMPARE(log->errors.first().Description, description);
        QCOMPARE(control->State(), int(SmtpControl::Disconnected));
        QCOMPARE(server->connections, 0);
    }

    void overlongLineIsRefusedBeforeAnythingIsSent()
    {
        connectControl();
        // The second line is 3000 characters long. It is refused by line number before MAIL is
        // sent, and the session stays in state 4.
        send(QStringLiteral("short\r\n") + QString(3000, QLatin1Char('A')));
        QCOMPARE(log->errors.size(), 1);
        QCOMPARE(log->errors.first().Scode, int(SmtpControl::InvalidRequest));
        QVERIFY(log->errors.first().Description.contains(QStringLiteral("Line 2")));
        QVERIFY(!server->commands.join(QLatin1Char('\n')).contains(QStringLiteral("MAIL")));
        QCOMPARE(control->State(), 4);
    }

    // The server drops an idle client. The control reports only state 6, with no error and no
    // longer busy, and can connect again.
    void idleConnectionLostGivesState6WithoutError()
    {
        connectControl();
        log->events.clear();
        server->dropClients();
        QVERIFY(QTest::qWaitFor([&] { return log->events.contains(QStringLiteral("state 6")); }, 5000));
        QCOMPARE(log->events, QStringList({"state 6"}));
        QVERIFY(log->errors.isEmpty());
        QVERIFY(!control->Busy());

        // And a new connection can be made.
        connectControl();
        QCOMPARE(control->State(), 4);
    }
};

QTEST_MAIN(SmtpControlTest)
#include "SmtpControlTest.moc"
