// The e-mail window driven through its buttons against a scripted relay on loopback.
#include "mail/EMailFrm.h"
#include "ClosedLoopbackPort.h"
#include "MessageRecorder.h"
#include "RelayOnLoopback.h"
#include "ScriptedSmtpServer.h"
#include "mail/MessageIdentifier.h"
#include "platform/MessageBox.h"
#include "smtp/SmtpControl.h"

#include <QElapsedTimer>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTest>
#include <QTimer>

#include <memory>

namespace {

// Drives the e-mail window as a user would, clicking its named buttons while a scripted SMTP
// server on loopback plays the relay. Each test then checks what the control, the status bar, the
// message recorder and the server saw. init makes a fresh server and recorder for each test but no
// window, so a test can script replies before calling makeForm. makeForm points the window at that
// server and records every status-bar text. Most tests then call connectForm and click Send, and
// settle waits out each asynchronous exchange by polling the control's Busy flag. cleanup resets
// the window first, then the recorder, then the server.
const QString orderAddress = QStringLiteral("orders@brevato.example");
// Three body lines passed to setMessageBody; the middle one starts with a dot, so
// deliveredOrderConfirmsOneSecondLater can check that it goes out with that dot doubled.
const QStringList armouredBody = {QStringLiteral("M5&%S=\"!B;V1Y(&]F('1H92!O<F1E<@"),
                                  QStringLiteral(".starts-with-a-dot"), QStringLiteral("+E;F0@")};

}

class EMailFrmTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<ScriptedSmtpServer> server;
    std::unique_ptr<TEmailForm> form;
    std::unique_ptr<MessageRecorder> messages;
    // Every text the status bar shows, in order, appended by the connection made in makeForm;
    // tests compare whole sequences, or the tail with mid and last.
    QStringList statuses;

    // Looks up a widget of the window by object name and type; Q_ASSERT stops a debug build at
    // once on a wrong name or type, instead of a later null dereference.
    template <typename T> T *child(const char *name) const
    {
        T *widget = form->findChild<T *>(QLatin1StringView(name));
        Q_ASSERT(widget);
        return widget;
    }
    QPushButton *button(const char *name) const { return child<QPushButton>(name); }
    SmtpControl *control() const { return form->smtpControl(); }

    // Builds the window against the scripted server's port with the given timeouts,
    // default-constructed when omitted, and shows it; the status hook is connected before the body
    // is set and the window shown, so no later text is missed.
    void makeForm(SmtpTimeouts timeouts = {})
    {
        EmailSettings settings = relayOnLoopback(server->port());
        settings.timeouts = timeouts;
        form = std::make_unique<TEmailForm>(nullptr, settings);
        connect(child<QStatusBar>("SMTPStatus"), &QStatusBar::messageChanged, this,
                [this](const QString &text) { statuses << text; });
        form->setMessageBody(armouredBody);
        form->show();
    }

    // Waits up to 20 seconds, processing events, until the control is no longer busy; returns
    // false on timeout, so callers wrap it in QVERIFY.
    bool settle()
    {
        return QTest::qWaitFor([this] { return !control()->Busy(); }, 20000);
    }

    // Clicks Connect and waits for the control to reach state 4, the state the sending tests
    // expect before Send. QVERIFY and QCOMPARE return only from this helper, so a failed connect
    // does not stop the calling test.
    void connectForm()
    {
        button("btnConnect")->click();
        QVERIFY(settle());
        QCOMPARE(control()->State(), 4);
    }

    // Memo text, used to check that a failed Send leaves the body untouched.
    QString body() const { return child<QPlainTextEdit>("memMsgBody")->toPlainText(); }
    // Armed only after a delivered order: it opens the confirmation.
    QTimer *confirmationTimer() const { return child<QTimer>("tmrSendInfom"); }

private Q_SLOTS:
    // The application title feeds the Message-Id the window builds, which the header checks expect
    // with its blanks turned to underscores.
    void initTestCase() { platform::setApplicationTitle(QStringLiteral("Brevato V3 Registration Form")); }

    // Fresh server and recorder for each test; the window is left to makeForm, so a test can
    // script the server's replies first.
    void init()
    {
        server = std::make_unique<ScriptedSmtpServer>();
        messages = std::make_unique<MessageRecorder>();
        statuses.clear();
    }

    void cleanup()
    {
        form.reset();
        messages.reset();
        server.reset();
    }

    // Send with no connection must only show the prompt; the spies and the host and header checks
    // prove the click reached the control in no way.
    void sendBeforeConnect()
    {
        makeForm();
        // Every call that does something shows on the control: Connect, Verify and
        // SendDocument raise Busy (and fail with an error when not connected),
        // setRemoteHost changes the host, SetHeaders fills the header collection.
        control()->setRemoteHost(QStringLiteral("untouched.example"));
        QSignalSpy busy(control(), &SmtpControl::BusyChanged);
        QSignalSpy states(control(), &SmtpControl::OnStateChanged);
        QSignalSpy errors(control(), &SmtpControl::OnError);
        button("btnSend")->click();
        QCOMPARE(messages->messages(), QStringList({"Please click the Connect button first."}));
        QCOMPARE(busy.count(), 0);
        QCOMPARE(states.count(), 0);
        QCOMPARE(errors.count(), 0);
        QCOMPARE(control()->RemoteHost(), QStringLiteral("untouched.example"));
        QCOMPARE(control()->DocInput().Headers().Count(), 0);
        QCOMPARE(control()->State(), int(SmtpControl::Disconnected));
        QCOMPARE(server->connections, 0);
        QVERIFY(form->isVisible());
    }

    // One connect and one disconnect, checked through the status texts and through which fields
    // and buttons the window enables in each state.
    void connectShowsTheStatesAndSwitchesTheButtons()
    {
        makeForm();
        QVERIFY(button("btnConnect")->isEnabled());
        QVERIFY(!button("btnDisconnect")->isEnabled());
        button("btnConnect")->click();
        button("btnConnect")->click(); // the control is resolving: this click does nothing
        QVERIFY(settle());
        // Exactly four texts, so the second click added none.
        QCOMPARE(statuses, QStringList({"Connecting to SMTP server", "Resolving Host", "Host Resolved",
                                        "Connected to SMTP server"}));
        QCOMPARE(server->connections, 1);
        QVERIFY(!button("btnConnect")->isEnabled());
        QVERIFY(button("btnDisconnect")->isEnabled());
        QVERIFY(!child<QLineEdit>("edtSMTP")->isEnabled());
        QVERIFY(!child<QLineEdit>("edtFrom")->isEnabled());
        QVERIFY(button("btnSend")->isEnabled());

        // Connect while connected acts as Disconnect (the button is disabled then; a
        // keyboard accelerator or a stale click could still reach it).
        button("btnConnect")->setEnabled(true);
        button("btnConnect")->click();
        QVERIFY(settle());
        // mid(4) skips the four connect texts, so only the two disconnect texts are compared.
        QCOMPARE(statuses.mid(4), QStringList({"Disconnecting from SMTP server", "Disconnected from SMTP server"}));
        QCOMPARE(server->commands.last(), QStringLiteral("QUIT"));
        QVERIFY(button("btnConnect")->isEnabled());
        QVERIFY(!button("btnDisconnect")->isEnabled());
        QVERIFY(child<QLineEdit>("edtSMTP")->isEnabled());
        QVERIFY(messages->messages().isEmpty());
    }

    // With the greeting withheld, the control sits in state 3 after its three status texts; a
    // second Connect must change neither the state nor the connection count.
    void connectWhileTheGreetingIsAwaitedDoesNothing()
    {
        server->greeting = ScriptedSmtpServer::Silent;
        makeForm();
        button("btnConnect")->click();
        // Waits on the server and the status count rather than on settle, since the withheld
        // greeting keeps the exchange from ending by itself.
        QVERIFY(QTest::qWaitFor([this] { return server->connections == 1 && statuses.size() == 3; }, 20000));
        QCOMPARE(control()->State(), 3);
        button("btnConnect")->click();
        // Connecting anew would first have to leave state 3, at once.
        QCOMPARE(control()->State(), 3);
        QCOMPARE(server->connections, 1);
    }

    // QUIT goes unanswered with a 500 ms quit limit, so the disconnect is still running when
    // Connect is clicked; after the limit the control ends in state 6 on its single connection,
    // with no error box.
    void connectWhileDisconnectingDoesNothing()
    {
        server->replies[QStringLiteral("QUIT")] = ScriptedSmtpServer::Silent;
        SmtpTimeouts timeouts;
        timeouts.quit = std::chrono::milliseconds(500);
        makeForm(timeouts);
        connectForm();
        button("btnDisconnect")->click();
        // Disconnect returns at once with the control in state 5, before the silent QUIT has timed
        // out.
        QCOMPARE(control()->State(), 5);
        button("btnConnect")->setEnabled(true);
        button("btnConnect")->click();
        QVERIFY(settle());
        QCOMPARE(server->connections, 1);
        QCOMPARE(control()->State(), 6);
        QCOMPARE(statuses.last(), QStringLiteral("Disconnected from SMTP server"));
        QVERIFY(messages->messages().isEmpty());
    }

    // A successful Send shows no box and puts up the transfer texts; only about a second later
    // does the confirmation timer hide the window and emit orderDelivered, once.
    void deliveredOrderConfirmsOneSecondLater()
    {
        makeForm();
        QSignalSpy delivered(form.get(), &TEmailForm::orderDelivered);
        connectForm();
        QElapsedTimer clock;
        clock.start();
        button("btnSend")->click(); // returns when the control is no longer busy
        QVERIFY(messages->messages().isEmpty());
        QCOMPARE(server->messages.size(), 1);
        // The byte count in the status texts is the received message size plus three; a 100-byte
        // message, for example, would read as 103 bytes.
        const qint64 total = server->messages.first().size() + 3;
        QVERIFY(statuses.contains(QStringLiteral("Initiating document transfer")));
        QVERIFY(statuses.contains(QStringLiteral("Sending headers")));
        QVERIFY(statuses.contains(QStringLiteral("Sending data: %1 of %1 bytes (100%)").arg(total)));
        QCOMPARE(statuses.last(),
                 QStringLiteral("Mail successfully sent to %1 (%2 bytes data)").arg(orderAddress).arg(total));
        QCOMPARE(delivered.count(), 0);
        QVERIFY(form->isVisible());

        QVERIFY(delivered.wait(10000));
        // 950 rather than 1000 leaves room for timer coarseness, measured from before the Send
        // click.
        QVERIFY(clock.elapsed() >= 950);
        QVERIFY(!form->isVisible());
        QCOMPARE(delivered.count(), 1);
        QVERIFY(!confirmationTimer()->isActive()); // the timer ticks once

        // On the wire: the body as armoured, the leading dot doubled.
        QVERIFY(server->messages.first().endsWith(
            "\r\n\r\nM5&%S=\"!B;V1Y(&]F('1H92!O<F1E<@\r\n..starts-with-a-dot\r\n+E;F0@\r\n"));
        QVERIFY(server->commands.contains(QStringLiteral("VRFY %1").arg(orderAddress)));
    }

    // Two Sends over one connection must each carry the same five window headers, in order, with
    // the Date last. The collection then holds five, not ten, so the second Send replaced the
    // headers rather than adding to them.
    void twoSendsOnOneConnectionCarryFiveHeadersEach()
    {
        makeForm();
        connectForm();
        button("btnSend")->click();
        form->setMessageBody(armouredBody); // the next order, as E-mail in the main window makes it
        form->show();
        button("btnSend")->click();
        QCOMPARE(server->messages.size(), 2);
        QCOMPARE(server->connections, 1);
        for (const QByteArray &message : server->messages) {
            // Headers end at the first blank line; splitting on LF leaves each line its trailing
            // CR, which is why the Message-Id check ends in a CR.
            const QList<QByteArray> headerLines = message.left(message.indexOf("\r\n\r\n")).split('\n');
            QCOMPARE(headerLines.size(), 6); // the window's five and the Date the control adds
            QVERIFY(headerLines.at(0).startsWith("To: orders@brevato.example"));
            QVERIFY(headerLines.at(1).startsWith("From: orders@brevato.example"));
            QVERIFY(headerLines.at(2).startsWith("Subject: BV V3 Registration"));
            QVERIFY(headerLines.at(3).startsWith("Message-Id: <Brevato_V3_Registration_Form_"));
            QVERIFY(headerLines.at(3).endsWith("_orders@brevato.example>\r"));
            QVERIFY(headerLines.at(4).startsWith("Content-Type: TEXT/PLAIN charset=US-ASCII"));
            QVERIFY(headerLines.at(5).startsWith("Date: "));
        }
        QCOMPARE(control()->DocInput().Headers().Count(), 5);
    }

    // What the memo holds when Send is clicked is what goes out. The user's LF becomes CRLF on the
    // wire, and an empty memo sends nothing after the blank line that ends the headers.
    void editedAndEmptyBodiesAreSentAsTheyStand()
    {
        makeForm();
        connectForm();
        child<QPlainTextEdit>("memMsgBody")->setPlainText(QStringLiteral("edited by hand\nsecond"));
        button("btnSend")->click();
        form->show();
        child<QPlainTextEdit>("memMsgBody")->clear();
        button("btnSend")->click();
        QCOMPARE(server->messages.size(), 2);
        QVERIFY(server->messages.at(0).endsWith("\r\n\r\nedited by hand\r\nsecond\r\n"));
        QVERIFY(server->messages.at(1).endsWith("\r\n\r\n"));
        QVERIFY(messages->messages().isEmpty());
    }

    // Every reply is delayed by 60 ms and the verdict on the message by 500 ms, which keeps the
    // first Send busy long enough for the second click to land inside it.
    void secondSendWhileOneRunsDoesNothing()
    {
        server->replyDelayMs = 60;
        server->finalReplyDelayMs = 500;
        makeForm();
        QSignalSpy delivered(form.get(), &TEmailForm::orderDelivered);
        connectForm();
        // The second click lands while the first Send awaits the relay's verdict.
        bool busyWhenClicked = false;
        // Queued and single-shot, the handler runs once, from the event loop, after the server has
        // the message, so its click comes while the first Send still waits.
        connect(
            server.get(), &ScriptedSmtpServer::messageReceived, this,
            [this, &busyWhenClicked] {
                busyWhenClicked = control()->Busy();
                button("btnSend")->click();
            },
            Qt::ConnectionType(Qt::QueuedConnection | Qt::SingleShotConnection));
        button("btnSend")->click();
        QVERIFY(busyWhenClicked);
        // One VRFY and one message prove the second click started nothing.
        QCOMPARE(server->commands.filter(QStringLiteral("VRFY")).size(), 1);
        QCOMPARE(server->messages.size(), 1);
        QVERIFY(messages->messages().isEmpty());
        // The first Send still completes and is confirmed.
        QVERIFY(delivered.wait(10000));
    }

    // A 550 to RCPT shows in the error box as code, dash and text. The window hides with the
    // status Transfer aborted, the body is kept and no confirmation follows, while the connection
    // stays open.
    void relayRefusalShowsTheErrorAndCloses()
    {
        server->replies[QStringLiteral("RCPT")]
            = QStringLiteral("550 5.1.1 <orders@brevato.example>: Recipient address rejected");
        makeForm();
        QSignalSpy delivered(form.get(), &TEmailForm::orderDelivered);
        connectForm();
        const QString before = body();
        button("btnSend")->click();
        QCOMPARE(messages->messages(),
                 QStringList({"SmtpControl (:0): 550 - 5.1.1 <orders@brevato.example>: Recipient address rejected"}));
        QVERIFY(!form->isVisible());
        QCOMPARE(statuses.last(), QStringLiteral("Transfer aborted"));
        QCOMPARE(body(), before);
        QVERIFY(!confirmationTimer()->isActive());
        QCOMPARE(delivered.count(), 0);
        // The connection stays; shown again, the window can send at once.
        QCOMPARE(control()->State(), 4);
        form->show();
        // Shown again, the window keeps Connect disabled and the last status, since the connection
        // is still open.
        QVERIFY(!button("btnConnect")->isEnabled());
        QCOMPARE(statuses.last(), QStringLiteral("Transfer aborted"));
    }

    // A refused VRFY shows only the address prompt and leaves the window open and connected; no
    // MAIL command is ever sent.
    void unverifiedAddressKeepsTheWindowOpen()
    {
        server->replies[QStringLiteral("VRFY")] = QStringLiteral("550 5.1.1 User unknown");
        makeForm();
        connectForm();
        button("btnSend")->click();
        QCOMPARE(messages->messages(), QStringList({"Incorrect address format"}));
        QVERIFY(form->isVisible());
        QCOMPARE(control()->State(), 4);
        // Joining the commands lets contains find MAIL inside any command line, such as one with
        // its argument.
        QVERIFY(!server->commands.join(QLatin1Char(' ')).contains(QStringLiteral("MAIL")));
    }

    // A 421 to VRFY brings up two boxes, the control's error first and then the address prompt,
    // and the window hides only after both.
    void errorDuringVerificationShowsBothMessages()
    {
        QStringList shownTexts;
        server->replies[QStringLiteral("VRFY")] = QStringLiteral("421 4.3.2 Service shutting down");
        makeForm();
        connectForm();
        // Both messages show over the window: it closes once Send has ended.
        QList<bool> visibleWhileShown;
        // Installs a handler that notes, for each box, its text and whether the window was visible
        // when it came up.
        platform::setMessageHandler([&](platform::MessageKind, const QString &text) {
            visibleWhileShown.append(form->isVisible());
            shownTexts.append(text);
        });
        button("btnSend")->click();
        QCOMPARE(shownTexts,
                 QStringList({"SmtpControl (:0): 421 - 4.3.2 Service shutting down", "Incorrect address format"}));
        QCOMPARE(visibleWhileShown, QList<bool>({true, true}));
        QVERIFY(!form->isVisible());
    }

    // Each row names a fault the server or a closed port plays, and the start of the text the
    // first error box must show.
    void faultsEndInTheErrorBox_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("expected");
        QTest::newRow("relay down") << "refused"
                                    << "SmtpControl (:0): 1002 - Cannot connect to the mail server 127.0.0.1 port";
        QTest::newRow("silent relay") << "silent"
                                      << "SmtpControl (:0): 1004 - The server did not answer in time while the client "
                                         "waited for the reply to DATA.";
        QTest::newRow("not SMTP") << "http"
                                  << "SmtpControl (:0): 1006 - The server's reply is not SMTP";
        QTest::newRow("closes at DATA") << "close"
                                        << "SmtpControl (:0): 1003 - The connection to the server was lost";
        QTest::newRow("long lines") << "long"
                                    << "SmtpControl (:0): 1007 - Line 2 of the message is 4000 characters long";
    }
    // Whatever the fault, the test clicks Connect, clicks Send only if the connect reached state
    // 4, and then expects an error box, a hidden window, an unchanged body and no confirmation.
    void faultsEndInTheErrorBox()
    {
        QFETCH(QString, fault);
        QFETCH(QString, expected);
        if (fault == QLatin1StringView("silent"))
            server->replies[QStringLiteral("DATA")] = ScriptedSmtpServer::Silent;
        if (fault == QLatin1StringView("http"))
            server->replies[QStringLiteral("MAIL")] = QStringLiteral("HTTP/1.1 400 Bad Request");
        if (fault == QLatin1StringView("close"))
            server->replies[QStringLiteral("DATA")] = ScriptedSmtpServer::Close;
        // Built for every row but used only by the refused row; the non-zero check makes sure a
        // port was obtained.
        const ClosedLoopbackPort refusedPort;
        if (fault == QLatin1StringView("refused")) {
            QVERIFY(refusedPort.port() != 0);
            // Built by hand rather than by makeForm, since the relay here is the closed port with
            // security off; no status hook is connected, so statuses stays empty for this row.
            EmailSettings settings;
            settings.relayHost = QStringLiteral("127.0.0.1");
            settings.relayPort = refusedPort.port();
            settings.transportSecurity = smtp::TransportSecurity::Off;
            form = std::make_unique<TEmailForm>(nullptr, settings);
            form->setMessageBody(armouredBody);
            form->show();
        } else {
            // A short limit only for the step that stays silent; the others keep
            // theirs, since the scripted relay shares this event loop.
            SmtpTimeouts timeouts;
            timeouts.dataInit = std::chrono::milliseconds(300);
            makeForm(timeouts);
        }
        if (fault == QLatin1StringView("long"))
            form->setMessageBody({QStringLiteral("ok"), QString(4000, QLatin1Char('A'))});
        QSignalSpy delivered(form.get(), &TEmailForm::orderDelivered);
        const QString before = body();

        button("btnConnect")->click();
        QVERIFY(settle());
        // In the refused row the connect has already failed, so Send is skipped.
        if (control()->State() == 4)
            button("btnSend")->click();
        QVERIFY(settle());

        QVERIFY(!messages->messages().isEmpty());
        // QVERIFY2 prints the actual text when the prefix does not match.
        QVERIFY2(messages->messages().first().startsWith(expected), qPrintable(messages->messages().first()));
        QVERIFY(!form->isVisible());
        QCOMPARE(body(), before);
        QVERIFY(!confirmationTimer()->isActive());
        QCOMPARE(delivered.count(), 0);
        QVERIFY(!statuses.filter(QStringLiteral("successfully")).size());
    }

    // Emits the control's OnDocInput directly with hand-set progress, with no relay involved, to
    // check the status text the window makes for each state and count.
    void progressTexts()
    {
        makeForm();
        SmtpDocInput doc;
        auto show = [&](int state, qint64 total, qint64 transferred) {
            doc.setProgress(state, total, transferred);
            emit control()->OnDocInput(&doc);
            return child<QStatusBar>("SMTPStatus")->currentMessage();
        };
        // With a zero total the text carries no figures.
        QCOMPARE(show(3, 0, 0), QStringLiteral("Sending ..."));
        // The percentage is rounded down: 1999 of 2000 is 99.95 percent and shows as 99.
        QCOMPARE(show(3, 2000, 500), QStringLiteral("Sending data: 500 of 2000 bytes (25%)"));
        QCOMPARE(show(3, 2000, 1999), QStringLiteral("Sending data: 1999 of 2000 bytes (99%)"));
        // State 4 shows the same data text as state 3.
        QCOMPARE(show(4, 2000, 1999), QStringLiteral("Sending data: 1999 of 2000 bytes (99%)"));
        QSignalSpy delivered(form.get(), &TEmailForm::orderDelivered);
        // State 5 gives the success text and, as in a real Send, starts the delayed
        // orderDelivered; the spy exists before the emit so the signal is caught.
        QCOMPARE(show(5, 1432, 1432),
                 QStringLiteral("Mail successfully sent to orders@brevato.example (1432 bytes data)"));
        QVERIFY(delivered.wait(10000));
    }

    // Date parts are written without padding and joined by dashes and dots, so 1999, 3, 7 and 9,
    // 5, 2 give 3-7-1999 and 9.5.2.
    void messageIdentifierHasNoLeadingZerosNorBrackets()
    {
        // In angle brackets, blanks and colons made valid, a unique part before the sender.
        QCOMPARE(
            messageIdentifier("Brevato V3 Registration Form", 1999, 3, 7, 9, 5, 2, "orders@brevato.example", "0f1e"),
            std::string("<Brevato_V3_Registration_Form_3-7-1999_9.5.2_0f1e_orders@brevato.example>"));
    }

    // Hiding and showing the window puts the sender and relay fields back from the settings,
    // dropping any edits, and keeps the fixed recipient, subject, title and hidden fields.
    void showingPutsBackSenderAndRelay()
    {
        makeForm();
        child<QLineEdit>("edtFrom")->setText(QStringLiteral("someone@else.example"));
        child<QLineEdit>("edtSMTP")->setText(QStringLiteral("other.relay.example"));
        form->hide();
        form->show();
        QCOMPARE(child<QLineEdit>("edtFrom")->text(), orderAddress);
        // The relay field shows the loopback host the settings point at.
        QCOMPARE(child<QLineEdit>("edtSMTP")->text(), QStringLiteral("127.0.0.1"));
        QCOMPARE(child<QLineEdit>("edtTo")->text(), orderAddress);
        QVERIFY(child<QLineEdit>("edtTo")->isReadOnly());
        QCOMPARE(child<QLineEdit>("edtSubject")->text(), QStringLiteral("BV V3 Registration"));
        QVERIFY(child<QLineEdit>("edtFrom")->isHidden());
        QVERIFY(child<QLineEdit>("edtSMTP")->isHidden());
        QCOMPARE(form->windowTitle(), QStringLiteral("Send by E-mail"));
    }
};

QTEST_MAIN(EMailFrmTest)
#include "EMailFrmTest.moc"
