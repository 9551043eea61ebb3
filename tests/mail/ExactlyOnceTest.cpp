// One order, one message: the e-mail window against a relay that takes its time over
// the final ".", with the customer pressing what they can meanwhile.
#include "MessageRecorder.h"
#include "RelayOnLoopback.h"
#include "ScriptedSmtpServer.h"
#include "mail/EMailFrm.h"
#include "platform/MessageBox.h"
#include "smtp/SmtpControl.h"

#include <QElapsedTimer>
#include <QPushButton>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTest>
#include <QTimer>

#include <memory>

namespace {

const QStringList orderBody = {QStringLiteral("M5&%S=\"!B;V1Y(&]F('1H92!O<F1E<@"), QStringLiteral("+E;F0@")};
const QString successText = QStringLiteral("Mail successfully sent to orders@brevato.example");
const QString maybeDelivered = QStringLiteral("may already have the order");

}

class ExactlyOnceTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<ScriptedSmtpServer> server;
    std::unique_ptr<TEmailForm> form;
    std::unique_ptr<MessageRecorder> messages;
    QStringList statuses;

    QPushButton *button(const char *name) const { return form->findChild<QPushButton *>(QLatin1StringView(name)); }
    bool settle() const
    {
        return QTest::qWaitFor([this] { return !form->smtpControl()->Busy(); }, 20000);
    }

    void makeForm()
    {
        form = std::make_unique<TEmailForm>(nullptr, relayOnLoopback(server->port()));
        connect(form->findChild<QStatusBar *>(QStringLiteral("SMTPStatus")), &QStatusBar::messageChanged, this,
                [this](const QString &text) { statuses << text; });
        form->setMessageBody(orderBody);
    }

    // Connect, then Send; returns when the Send handler has returned.
    void connectAndSend()
    {
        button("btnConnect")->click();
        QVERIFY(settle());
        QCOMPARE(form->smtpControl()->State(), int(SmtpControl::Connected));
        button("btnSend")->click();
    }

private Q_SLOTS:
    void initTestCase() { platform::setApplicationTitle(QStringLiteral("Brevato V3 Registration Form")); }

    void init()
    {
        server = std::make_unique<ScriptedSmtpServer>();
        server->finalReplyDelayMs = 1500;
        messages = std::make_unique<MessageRecorder>();
        statuses.clear();
    }

    void cleanup()
    {
        form.reset();
        messages.reset();
        server.reset();
    }

    void sendAgainDuringTheWaitAndAfterSuccess()
    {
        makeForm();
        form->show();
        QSignalSpy delivered(form.get(), &TEmailForm::orderDelivered);
        // Once the data is out, while the relay holds back its verdict.
        bool clickedDuringTheWait = false;
        connect(
            server.get(), &ScriptedSmtpServer::messageReceived, this,
            [&] {
                clickedDuringTheWait = form->smtpControl()->Busy();
                button("btnSend")->click();
            },
            Qt::ConnectionType(Qt::QueuedConnection | Qt::SingleShotConnection));
        connectAndSend();
        QVERIFY(clickedDuringTheWait);
        QVERIFY(messages->messages().isEmpty()); // the click during the wait did nothing at all

        button("btnSend")->click(); // right after the success, before the confirmation
        QCOMPARE(messages->messages(), QStringList({"This order has already been sent."}));
        QVERIFY(delivered.wait(5000));
        QVERIFY(!form->isVisible());

        // Shown again with the same body, on the same connection: still never sent twice.
        form->show();
        button("btnSend")->click();
        QCOMPARE(messages->messages().size(), 2);
        QCOMPARE(messages->messages().last(), QStringLiteral("This order has already been sent."));
        QCOMPARE(delivered.count(), 1);

        // A new order from the main window goes as usual.
        form->setMessageBody({QStringLiteral("the next order")});
        button("btnSend")->click();
        QVERIFY(QTest::qWaitFor([this] { return server->messages.size() == 2; }, 10000));

        // Once the session is over, the relay has seen exactly the two orders.
        button("btnDisconnect")->click();
        QVERIFY(QTest::qWaitFor([this] { return server->commands.contains(QStringLiteral("QUIT")); }, 20000));
        QVERIFY(settle());
        QCOMPARE(server->messages.size(), 2);
        QVERIFY(server->messages.at(1).endsWith("\r\n\r\nthe next order\r\n"));
        QCOMPARE(server->commands.filter(QRegularExpression(QStringLiteral("^MAIL "))).size(), 2);
    }

    void disconnectDuringTheWaitReportsTheDelivery()
    {
        makeForm();
        form->show();
        QSignalSpy delivered(form.get(), &TEmailForm::orderDelivered);
        // The data is out; the verdict is not.
        connect(
            server.get(), &ScriptedSmtpServer::messageReceived, this, [this] { button("btnDisconnect")->click(); },
            Qt::ConnectionType(Qt::QueuedConnection | Qt::SingleShotConnection));
        connectAndSend();
        QVERIFY(messages->messages().isEmpty());
        QVERIFY2(!statuses.filter(successText).isEmpty(), qPrintable(statuses.join(QLatin1Char('|'))));
        QVERIFY(delivered.wait(5000));
        QCOMPARE(server->messages.size(), 1);
        QCOMPARE(server->commands.last(), QStringLiteral("QUIT"));
        QCOMPARE(form->smtpControl()->State(), int(SmtpControl::Disconnected));
        QVERIFY(!form->isVisible());
    }

    void connectionDroppedBeforeTheReplyIsToldHonestly()
    {
        server->replies[QStringLiteral(".")] = ScriptedSmtpServer::Close;
        makeForm();
        form->show();
        QSignalSpy delivered(form.get(), &TEmailForm::orderDelivered);
        connectAndSend();
        QCOMPARE(messages->messages().size(), 1);
        QVERIFY2(messages->messages().first().startsWith(QStringLiteral("SmtpControl (:0): 1003 - ")),
                 qPrintable(messages->messages().first()));
        QVERIFY(messages->messages().first().contains(maybeDelivered));
        QVERIFY(messages->messages().first().contains(QStringLiteral("check with the seller")));
        QVERIFY(!form->isVisible());
        // The confirmation follows a delivery only through its timer, and that is not armed.
        QVERIFY(!form->findChild<QTimer *>(QStringLiteral("tmrSendInfom"))->isActive());
        QCOMPARE(delivered.count(), 0);
        QVERIFY(statuses.filter(successText).isEmpty());
    }

    void overlongAcceptanceCountsAsDelivered()
    {
        server->finalReplyDelayMs = 0;
        server->replies[QStringLiteral(".")] = QStringLiteral("250 ") + QString(5000, QLatin1Char('q'));
        makeForm();
        form->show();
        QSignalSpy delivered(form.get(), &TEmailForm::orderDelivered);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("accepted the message, but")));
        connectAndSend();
        QVERIFY(messages->messages().isEmpty());
        QVERIFY(!statuses.filter(successText).isEmpty());
        QVERIFY(delivered.wait(5000));
        QCOMPARE(server->messages.size(), 1);
    }

    void closeBoxAndDisconnectDuringTheWaitCloseWithinSecondsAndTheWindowOpensAgain()
    {
        server->replies[QStringLiteral(".")] = ScriptedSmtpServer::Silent;
        makeForm();
        QTest::failOnWarning(QRegularExpression(QStringLiteral("Recursive call")));
        QElapsedTimer sinceClose;
        QTimer::singleShot(0, this, [this] { connectAndSend(); });
        bool stayedAfterClose = false;
        connect(
            server.get(), &ScriptedSmtpServer::messageReceived, this,
            [&] {
                sinceClose.start();
                form->close(); // the close box: the window stays until the Send has told its outcome
                stayedAfterClose = form->isVisible();
                button("btnDisconnect")->click(); // and the customer gives up waiting
            },
            Qt::ConnectionType(Qt::QueuedConnection | Qt::SingleShotConnection));
        form->exec(); // as E-mail in the main window shows it
        QVERIFY(sinceClose.isValid());
        QVERIFY(stayedAfterClose);
        QVERIFY(!form->isVisible());
        // Within seconds: the verdict's wait on Disconnect (5 s) and QUIT's (2 s), with ten
        // times that to spare on a busy machine; the ten minutes of RFC 5321 would fail.
        QVERIFY2(sinceClose.elapsed() < 70000, qPrintable(QString::number(sinceClose.elapsed())));
        QCOMPARE(messages->messages().size(), 1);
        QVERIFY(messages->messages().first().contains(maybeDelivered));
        QCOMPARE(form->smtpControl()->State(), int(SmtpControl::Disconnected));

        // E-mail again: the window opens at once.
        bool shownAgain = false;
        QTimer::singleShot(0, this, [&] {
            shownAgain = form->isVisible();
            form->reject();
        });
        QElapsedTimer reopen;
        reopen.start();
        form->exec();
        QVERIFY(shownAgain);
        QVERIFY(reopen.elapsed() < 5000); // "at once": ten times half a second
        QCOMPARE(server->messages.size(), 1);
    }
};

QTEST_MAIN(ExactlyOnceTest)
#include "ExactlyOnceTest.moc"
