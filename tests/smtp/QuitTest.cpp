// Ending a session politely: the relay sees QUIT whenever the client goes, and an
// order already on its way gets its verdict before the connection ends.
#include "ScriptedSmtpServer.h"
#include "SmtpOrderDriving.h"
#include "smtp/SmtpControl.h"

#include <QProcess>
#include <QSignalSpy>
#include <QTest>

// Each test slot runs with a new scripted server and control made in init(). cleanup() deletes
// both, and deleting the null control left by quitWhenTheControlGoesWithTheConnectionOpen does
// nothing.
class QuitTest : public QObject {
    Q_OBJECT

private:
    ScriptedSmtpServer *server = nullptr;
    SmtpControl *control = nullptr;
    // Copies of every error event the control raised, in order. Each one has CancelDisplay set
    // before it is copied.
    QList<SmtpErrorEvent> errors;
    // The State() of each document-input event, so a test can check the last state an order
    // reached.
    QList<int> docStates;

    // Points the control at the scripted server on loopback with TLS off, starts the connection
    // and waits until settle returns. A failed QVERIFY here returns only from this helper, not
    // from the calling test.
    void connectControl()
    {
        control->setRemoteHost(QStringLiteral("127.0.0.1"));
        control->setRemotePort(server->port());
        control->setTransportSecurity(smtp::TransportSecurity::Off); // a scripted relay without TLS
        control->Connect();
        QVERIFY(settle(*control));
    }

    // True once QUIT appears anywhere in the server's command list, not only as the last entry.
    bool quitSeen() const { return server->commands.contains(QStringLiteral("QUIT")); }

private Q_SLOTS:
    void init()
    {
        server = new ScriptedSmtpServer;
        control = new SmtpControl;
        errors.clear();
        docStates.clear();
        connect(control, &SmtpControl::OnError, this, [this](SmtpErrorEvent *error) {
            error->CancelDisplay = true;
            errors.append(*error);
        });
        connect(control, &SmtpControl::OnDocInput, this, [this](SmtpDocInput *doc) { docStates << doc->State(); });
    }

    void cleanup()
    {
        delete control;
        delete server;
    }

    // Each row ends the session another way: a Disconnect by the client, a relay refusing both
    // EHLO and HELO, a temporary EHLO refusal, a refused greeting, or a Disconnect while the VRFY
    // reply is withheld.
    void quitWhenTheSessionEnds_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("Disconnect") << "disconnect";
        QTest::newRow("EHLO and HELO refused") << "helo refused";
        QTest::newRow("EHLO refused for now") << "ehlo 4xx";
        QTest::newRow("greeting refused") << "greeting";
        QTest::newRow("Disconnect while VRFY waits") << "vrfy";
    }
    // Replies are scripted before connecting, so the refusal rows fail during connectControl.
    // Every row must end in state 6 with QUIT as the last command the server saw.
    void quitWhenTheSessionEnds()
    {
        QFETCH(QString, how);
        if (how == QLatin1StringView("helo refused")) {
            server->replies[QStringLiteral("EHLO")] = QStringLiteral("500 5.5.1 Unknown command");
            server->replies[QStringLiteral("HELO")] = QStringLiteral("550 5.7.1 Not you");
        }
        if (how == QLatin1StringView("ehlo 4xx"))
            server->replies[QStringLiteral("EHLO")] = QStringLiteral("451 4.3.0 Try later");
        if (how == QLatin1StringView("greeting"))
            server->greeting = QStringLiteral("554 5.3.2 Go away");
        // Silent makes the server never answer VRFY, so the control is still waiting for that
        // reply when Disconnect is called.
        if (how == QLatin1StringView("vrfy"))
            server->replies[QStringLiteral("VRFY")] = ScriptedSmtpServer::Silent;
        connectControl();
        if (how == QLatin1StringView("disconnect")) {
            QVERIFY(errors.isEmpty());
            control->Disconnect();
        }
        if (how == QLatin1StringView("vrfy")) {
            control->Verify(QStringLiteral("orders@brevato.example"));
            // Waits until VRFY has reached the server, so the Disconnect below comes while the
            // reply is outstanding rather than before the command leaves.
            QVERIFY(QTest::qWaitFor([this] { return server->commands.last().startsWith(QStringLiteral("VRFY")); }));
            control->Disconnect();
        }
        QVERIFY(settle(*control));
        QCOMPARE(control->State(), 6);
        // If this fails, the message lists every command the server received, joined by '|'.
        QVERIFY2(quitSeen(), qPrintable(server->commands.join(QLatin1Char('|'))));
        QCOMPARE(server->commands.last(), QStringLiteral("QUIT"));
        // Only the row where the client disconnects may end without an error. Each of the other
        // four rows, the VRFY one included, expects exactly one error.
        QCOMPARE(errors.size(), how == QLatin1StringView("disconnect") ? 0 : 1);
    }

    // Runs the helper as a separate process with the server's port as its only argument. The
    // helper exits with code 0 on reaching Connected while leaving the connection open, and the
    // server must still see QUIT last.
    void quitAtProgramExit()
    {
        QProcess program;
        program.start(QStringLiteral(QUIT_AT_EXIT_HELPER), {QString::number(server->port())});
        QVERIFY(program.waitForStarted());
        // The server lives in this process: keep its events going while the program runs.
        QVERIFY(QTest::qWaitFor([&] { return program.state() == QProcess::NotRunning; }, 15000));
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 0);
        // QUIT may reach the server after the process has ended, so it is awaited separately, for
        // up to 5 s.
        QVERIFY(QTest::qWaitFor([this] { return quitSeen(); }, 5000));
        QCOMPARE(server->commands.last(), QStringLiteral("QUIT"));
    }

    void quitWhenTheControlGoesWithTheConnectionOpen()
    {
        connectControl();
        // Deleting a connected control must by itself send QUIT. The pointer is nulled so
        // cleanup's delete does nothing.
        delete control;
        control = nullptr;
        QVERIFY(QTest::qWaitFor([this] { return quitSeen(); }, 5000));
    }

    // Disconnect while the relay still owes its verdict on an order already sent: the
    // verdict is awaited, for a bounded time, before the session ends.
    void disconnectWhileTheVerdictIsDue_data()
    {
        QTest::addColumn<bool>("relayAnswers");
        QTest::newRow("the relay answers after 1.5 s") << true;
        QTest::newRow("the relay stays silent") << false;
    }
    // In both rows the whole order reaches the server before Disconnect is called. The rows differ
    // only in whether the relay ever gives its verdict on the final dot.
    void disconnectWhileTheVerdictIsDue()
    {
        QFETCH(bool, relayAnswers);
        if (relayAnswers) {
            server->finalReplyDelayMs = 1500; // the relay takes its time over the final "." only
        } else {
            // With the final reply withheld, the 700 ms finalReplyOnDisconnect bound is what ends
            // the wait after Disconnect.
            server->replies[QStringLiteral(".")] = ScriptedSmtpServer::Silent;
            SmtpTimeouts timeouts;
            timeouts.finalReplyOnDisconnect = std::chrono::milliseconds(700);
            control->setTimeouts(timeouts);
        }
        connectControl();
        // The spy is made before SendDocument, so a messageReceived emitted during the send is not
        // missed.
        QSignalSpy received(server, &ScriptedSmtpServer::messageReceived);
        control->SendDocument(orderHeaders(), QStringLiteral("body"));
        QVERIFY(received.wait(10000));
        control->Disconnect();
        // Disconnect does not end the session at once: the control stays in state 5 while the
        // verdict is awaited.
        QCOMPARE(control->State(), 5);
        QVERIFY(settle(*control, 20000)); // the bound, not the ten minutes of RFC 5321
        QCOMPARE(docStates.last(), 5); // the document went out in full
        if (relayAnswers) {
            QVERIFY(errors.isEmpty()); // delivered
            QCOMPARE(server->commands.last(), QStringLiteral("QUIT"));
        } else {
            QCOMPARE(errors.size(), 1);
            // A silent relay gives exactly one TimedOut error, whose text warns that the relay may
            // already hold the order.
            QCOMPARE(errors.first().Scode, int(SmtpControl::TimedOut));
            QVERIFY2(errors.first().Description.contains(QStringLiteral("may already have the order")),
                     qPrintable(errors.first().Description));
        }
        QCOMPARE(control->State(), 6);
        // In either row the server holds exactly one message, so the Disconnect never cut the data
        // short.
        QCOMPARE(server->messages.size(), 1);
    }
};

QTEST_MAIN(QuitTest)
#include "QuitTest.moc"
