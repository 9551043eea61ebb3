// Closing the e-mail window, or asking the program to end, while Send waits for a slow
// relay: the window stays, shown and modal, the order goes exactly once, its outcome is
// told, and only then does the window close (and the program end, when it was asked to).
#include "MessageRecorder.h"
#include "RelayOnLoopback.h"
#include "ScriptedSmtpServer.h"
#include "app/MainFrm.h"
#include "app/ProgramEnd.h"
#ifndef Q_OS_WIN
#include "app/TerminationSignal.h"
#endif
#include "mail/EMailFrm.h"
#include "mail/sentMsgFrm.h"
#include "platform/Application.h"
#include "smtp/SmtpControl.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <csignal>
#include <functional>

namespace {

// Fills an order that passes the e-mail checks.
void fillOrder(TMainForm &form)
{
    form.findChild<QLineEdit *>("edtCompany")->setText("Smith, Jones & Co");
    form.findChild<QLineEdit *>("edtPhone")->setText("555-1234");
    form.findChild<QLineEdit *>("edtEMail")->setText("ann@acme.example");
    form.findChild<QComboBox *>("cmbCardType")->setCurrentIndex(1);
    form.cmbCardTypeChange();
    form.findChild<QLineEdit *>("edtCardName")->setText("A SMITH");
    form.findChild<QLineEdit *>("edtCardNo")->setText("4111 1111 1111 1111");
    form.findChild<QLineEdit *>("edtCardExpDt")->setText("12/27");
}

// Whether the relay has seen the command whose reply is slow ("." is the final one).
bool relayIsAt(const ScriptedSmtpServer &server, const QString &verb)
{
    if (verb == QLatin1String("."))
        return server.commands.contains(QStringLiteral("."));
    return !server.commands.filter(QRegularExpression(QLatin1Char('^') + verb)).isEmpty();
}

}

class SendSurvivesCloseTest : public QObject {
    Q_OBJECT

private:
    // Runs the customer's steps, each once its moment has come, while E-mail's handler runs.
    struct Steps {
        QList<std::function<bool()>> steps;
        qsizetype next = 0;
        QTimer driver;

        Steps(QList<std::function<bool()>> first, const QList<std::function<bool()>> &then)
            : steps(std::move(first) + then)
        {
            driver.setInterval(20);
            QObject::connect(&driver, &QTimer::timeout, [this] {
                if (next < steps.size() && steps[next]())
                    ++next;
            });
            driver.start();
        }
    };

    static void click(QPushButton *button)
    {
        QTimer::singleShot(0, button, [button] { button->click(); });
    }

    // The customer's first two steps of every road here: Connect once the window shows,
    // Send once connected.
    static QList<std::function<bool()>> connectThenSend(TEmailForm &email)
    {
        const auto button = [&email](const char *name) { return email.findChild<QPushButton *>(QLatin1String(name)); };
        return {
            [&email, button] {
                if (!email.isVisible())
                    return false;
                click(button("btnConnect"));
                return true;
            },
            [&email, button] {
                if (email.smtpControl()->State() != SmtpControl::Connected)
                    return false;
                click(button("btnSend"));
                return true;
            },
        };
    }

private Q_SLOTS:
    void initTestCase() { platform::setApplicationTitle(QStringLiteral("Brevato V3 Registration Form")); }

    void closeWhileTheRelayIsSlow_data()
    {
        QTest::addColumn<QString>("slowVerb"); // "." is the reply to the message data
        QTest::addColumn<QString>("closeBy");
        for (const char *verb : {"VRFY", "RCPT", "."})
            for (const char *by : {"close box", "Esc"})
                QTest::newRow(qPrintable(QStringLiteral("%1, %2").arg(verb[0] == '.' ? "DATA" : verb, by)))
                    << verb << by;
#ifndef Q_OS_WIN
        // Windows has no SIGTERM to ask with: it asks through the session (the next row).
        QTest::newRow("DATA, SIGTERM") << "."
                                       << "SIGTERM";
#endif
        // The desktop's session asks and ends the program as soon as its question returns
        // (Windows after WM_QUERYENDSESSION): it returns once the program may end.
        QTest::newRow("DATA, session ending") << "."
                                              << "session";
    }

    void closeWhileTheRelayIsSlow()
    {
        QFETCH(QString, slowVerb);
        QFETCH(QString, closeBy);
        ScriptedSmtpServer server;
        if (slowVerb == QLatin1String("."))
            server.finalReplyDelayMs = 1500;
        else
            server.replyDelayForVerb[slowVerb] = 1500;

        MessageRecorder messages;
        TMainForm form;
        TEmailForm email(nullptr, relayOnLoopback(server.port()));
        TsentMsgForm sent;
        connect(&email, &TEmailForm::orderDelivered, &sent, &TsentMsgForm::showConfirmation);
        form.setPeers(nullptr, &email, nullptr);
        // The program's own wiring of a request to end (main.cpp).
        ProgramEnd programEnd(email, &sent, std::chrono::seconds(30));
        connect(&form, &TMainForm::closed, &programEnd, &ProgramEnd::request);
#ifndef Q_OS_WIN
        TerminationSignal terminationSignal;
        connect(&terminationSignal, &TerminationSignal::received, &form, &QWidget::close);
#endif
        QSignalSpy programEnds(&programEnd, &ProgramEnd::due);
        QSignalSpy delivered(&email, &TEmailForm::orderDelivered);
        const bool askedToEnd = closeBy == QLatin1String("SIGTERM") || closeBy == QLatin1String("session");
        form.show();
        fillOrder(form);
        QTest::qWait(2 * TMainForm::QuantityDelayMs);
        messages.clear();

        bool stayedAfterClose = false;
        QString statusAfterClose;
        bool stillShownBeforeOutcome = true;
        bool sessionHeld = false;
        qsizetype endsWhenSessionReleased = -1;
        qsizetype endsBeforeConfirmationRead = -1;
        Steps customer(connectThenSend(email),
                       {
                           [&] {
                               if (!relayIsAt(server, slowVerb))
                                   return false;
                               if (closeBy == QLatin1String("Esc"))
                                   QTest::keyClick(&email, Qt::Key_Escape);
                               else if (closeBy == QLatin1String("SIGTERM"))
                                   std::raise(SIGTERM);
                               else if (closeBy == QLatin1String("session"))
                                   QTimer::singleShot(0, &programEnd, [&] {
                                       sessionHeld = true;
                                       programEnd.holdWhileSending();
                                       endsWhenSessionReleased = programEnds.count();
                                   });
                               else
                                   email.close();
                               return true;
                           },
                           [&] {
                               QCoreApplication::processEvents(); // the signal's byte reaches the event loop
                               stayedAfterClose = email.isVisible() && QApplication::activeModalWidget() == &email
                                                  && form.isVisible() && email.sendInProgress();
                               statusAfterClose = email.statusText();
                               return true;
                           },
                           [&] {
                               // Until the outcome, the window stays up; the step ends with the Send.
                               if (email.sendInProgress()) {
                                   stillShownBeforeOutcome = stillShownBeforeOutcome && email.isVisible();
                                   return false;
                               }
                               return true;
                           },
                           [&] {
                               // The session waits on: the customer reads the confirmation and closes it.
                               if (closeBy != QLatin1String("session"))
                                   return true;
                               if (!sent.isVisible())
                                   return false;
                               endsBeforeConfirmationRead = programEnds.count();
                               sent.close();
                               return true;
                           },
                       });

        // Returns when the e-mail window has closed.
        form.findChild<QPushButton *>("btnEmail")->click();
        customer.driver.stop();

        QCOMPARE(customer.next, customer.steps.size());
        QVERIFY(stayedAfterClose);
        QVERIFY(stillShownBeforeOutcome);
        const QString note = askedToEnd ? QStringLiteral("the program will end when the mail server has answered")
                                        : QStringLiteral("the window will close when the mail server has answered");
        QVERIFY2(statusAfterClose.contains(note), qPrintable(statusAfterClose));
        QCOMPARE(server.messages.size(), 1);
        QCOMPARE(messages.messages(), QStringList());
        QCOMPARE(delivered.count(), 1); // the confirmation came before the window closed
        QCOMPARE(sent.isVisible(), closeBy != QLatin1String("session"));
        QVERIFY(!email.isVisible());
        QVERIFY(email.statusText().startsWith(QLatin1String("Mail successfully sent to orders@brevato.example")));
        QCOMPARE(email.smtpControl()->State(), int(SmtpControl::Connected)); // closing did not disconnect
        QVERIFY(!server.commands.contains(QStringLiteral("QUIT")));

        // Asked to end, the program does so once the customer has read the confirmation.
        if (closeBy == QLatin1String("session")) {
            QVERIFY(sessionHeld);
            QCOMPARE(endsBeforeConfirmationRead, 0);
            QCOMPARE(endsWhenSessionReleased, 1);
            QCOMPARE(programEnds.count(), 1);
        } else if (closeBy == QLatin1String("SIGTERM")) {
            QVERIFY(form.isVisible());
            QCOMPARE(programEnds.count(), 0);
            sent.close();
            QCOMPARE(programEnds.count(), 1);
        } else {
            QCOMPARE(programEnds.count(), 0);
            sent.close();
        }
    }

    void aRelayThatNeverAnswersKeepsTheWindowUntilItsTimeOut()
    {
        ScriptedSmtpServer server;
        server.replies[QStringLiteral(".")] = ScriptedSmtpServer::Silent;
        EmailSettings settings = relayOnLoopback(server.port());
        settings.timeouts = SmtpTimeouts::allOf(std::chrono::milliseconds(1500));

        MessageRecorder messages;
        TMainForm form;
        TEmailForm email(nullptr, settings);
        TsentMsgForm sent;
        connect(&email, &TEmailForm::orderDelivered, &sent, &TsentMsgForm::showConfirmation);
        form.setPeers(nullptr, &email, nullptr);
        form.show();
        fillOrder(form);
        QTest::qWait(2 * TMainForm::QuantityDelayMs);
        messages.clear();

        int closePresses = 0;
        bool hiddenBeforeError = false;
        Steps customer(connectThenSend(email),
                       {
                           [&] {
                               // The close box, again and again, until the Send has ended.
                               if (!relayIsAt(server, QStringLiteral(".")) || !email.sendInProgress())
                                   return false;
                               hiddenBeforeError
                                   = hiddenBeforeError || (!email.isVisible() && messages.messages().isEmpty());
                               email.close();
                               ++closePresses;
                               return false;
                           },
                       });

        form.findChild<QPushButton *>("btnEmail")->click();
        customer.driver.stop();

        QVERIFY2(closePresses > 10, qPrintable(QString::number(closePresses)));
        QVERIFY(!hiddenBeforeError);
        QCOMPARE(messages.messages().size(), 1); // the time-out's error, and nothing else
        QVERIFY2(messages.messages().first().contains(QString::number(SmtpControl::TimedOut)),
                 qPrintable(messages.messages().first()));
        QVERIFY(!email.isVisible());
        QVERIFY(!sent.isVisible());
        QCOMPARE(server.messages.size(), 1);
        QCOMPARE(server.commands.filter(QRegularExpression(QStringLiteral("^DATA"))).size(), 1);
        QCOMPARE(server.connections, 1);
    }

    void aQuitRequestWaitsForASilentRelayNoLongerThanItsBound()
    {
        // The control's own time-outs are longer here; the request's bound ends the Send as
        // Disconnect does, and the error says the relay may have the order.
        ScriptedSmtpServer server;
        server.replies[QStringLiteral(".")] = ScriptedSmtpServer::Silent;

        MessageRecorder messages;
        TMainForm form;
        EmailSettings settings = relayOnLoopback(server.port());
        settings.timeouts.dataBlock = settings.timeouts.dataTerm = std::chrono::seconds(25);
        TEmailForm email(nullptr, settings);
        TsentMsgForm sent;
        connect(&email, &TEmailForm::orderDelivered, &sent, &TsentMsgForm::showConfirmation);
        form.setPeers(nullptr, &email, nullptr);
        ProgramEnd programEnd(email, &sent, std::chrono::milliseconds(500));
        connect(&form, &TMainForm::closed, &programEnd, &ProgramEnd::request);
        QSignalSpy programEnds(&programEnd, &ProgramEnd::due);
        form.show();
        fillOrder(form);
        QTest::qWait(2 * TMainForm::QuantityDelayMs);
        messages.clear();

        QElapsedTimer sinceRequest;
        Steps customer(connectThenSend(email), {
                                                   [&] {
                                                       if (!relayIsAt(server, QStringLiteral(".")))
                                                           return false;
                                                       sinceRequest.start();
                                                       form.close(); // the desktop asks the program to quit
                                                       return true;
                                                   },
                                               });

        form.findChild<QPushButton *>("btnEmail")->click();
        customer.driver.stop();

        QCOMPARE(customer.next, customer.steps.size());
        // The bound, and the five seconds Disconnect gives the relay's verdict, well before
        // the control's own time-out.
        QVERIFY2(sinceRequest.elapsed() < 15000, qPrintable(QString::number(sinceRequest.elapsed())));
        QCOMPARE(messages.messages().size(), 1);
        QVERIFY2(messages.messages().first().contains(QStringLiteral("may already have the order")),
                 qPrintable(messages.messages().first()));
        QVERIFY(!email.isVisible());
        QVERIFY(!sent.isVisible());
        QCOMPARE(programEnds.count(), 1);
        QCOMPARE(server.messages.size(), 1);
    }
};

QTEST_MAIN(SendSurvivesCloseTest)
#include "SendSurvivesCloseTest.moc"
