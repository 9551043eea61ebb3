// The e-mail window's smaller habits: the status a Send ends with, no default button,
// the "Use my e-mail program" button, and the headers it hands the relay.
#include "MessageRecorder.h"
#include "RelayOnLoopback.h"
#include "ScriptedSmtpServer.h"
#include "mail/EMailFrm.h"
#include "mail/MessageIdentifier.h"
#include "platform/Application.h"
#include "smtp/SmtpControl.h"

#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// Checks smaller behaviours of the e-mail window against the scripted SMTP server on loopback.
// These are the status after a refused address, Return or Enter in the edits pressing no button,
// and the mail-program button's enabled state and its answers to an overlong or slow mail program.
// The Message-Id and Date headers are checked too. init builds the server, the recorder and a
// shown window for each test, so each test starts disconnected with orderBody in the memo.
// connectRelay and settle connect and wait before Send.
const QStringList orderBody = {QStringLiteral("M5&%S=\"!B;V1Y(&]F('1H92!O<F1E<@"), QStringLiteral("+E;F0@")};

// RFC 5322 msg-id, "<" dot-atom-text "@" dot-atom-text ">" (the forms in use).
const QRegularExpression
    msgId(QStringLiteral("^<[A-Za-z0-9!#$%&'*+/=?^_`{|}~-]+(\\.[A-Za-z0-9!#$%&'*+/=?^_`{|}~-]+)*"
                         "@[A-Za-z0-9!#$%&'*+/=?^_`{|}~-]+(\\.[A-Za-z0-9!#$%&'*+/=?^_`{|}~-]+)*>$"));

// True only when the file opened and every byte was written; used for the fake xdg-mime script and
// for the file that releases it.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

}

class EmailWindowPointsTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<ScriptedSmtpServer> server;
    std::unique_ptr<TEmailForm> form;
    std::unique_ptr<MessageRecorder> messages;

    // A wrong name gives a null pointer here, with no assert.
    QPushButton *button(const char *name) const { return form->findChild<QPushButton *>(QLatin1StringView(name)); }
    bool settle() const
    {
        return QTest::qWaitFor([this] { return !form->smtpControl()->Busy(); }, 20000);
    }
    // Connects and waits; QCOMPARE returns only from this helper, so the calling test goes on
    // after a failed connect.
    void connectRelay()
    {
        button("btnConnect")->click();
        QVERIFY(settle());
        QCOMPARE(form->smtpControl()->State(), int(SmtpControl::Connected));
    }

private Q_SLOTS:
    void initTestCase() { platform::setApplicationTitle(QStringLiteral("Brevato V3 Registration Form")); }

    void init()
    {
        server = std::make_unique<ScriptedSmtpServer>();
        messages = std::make_unique<MessageRecorder>();
        form = std::make_unique<TEmailForm>(nullptr, relayOnLoopback(server->port()));
        form->setMessageBody(orderBody);
        form->show();
    }

    void cleanup()
    {
        form.reset();
        messages.reset();
        server.reset();
    }

    // After Incorrect address format, the status still shows the connect text rather than a
    // transfer text.
    void aRefusedAddressLeavesTheStatusOfTheConnection()
    {
        server->replies[QStringLiteral("VRFY")] = QStringLiteral("550 5.1.1 No such user");
        connectRelay();
        button("btnSend")->click();
        QCOMPARE(messages->messages(), QStringList{QStringLiteral("Incorrect address format")});
        QCOMPARE(form->statusText(), QStringLiteral("Connected to SMTP server"));
    }

    // No button is default or auto-default, so Return and Enter in the To and Subject edits start
    // nothing; with focus on Connect, Return still presses it.
    void enterInToOrSubjectPressesNoButton()
    {
        form->activateWindow();
        // Focus and key clicks need the window active first.
        QVERIFY(QTest::qWaitForWindowActive(form.get()));
        for (QPushButton *each : form->findChildren<QPushButton *>())
            QVERIFY2(!each->isDefault() && !each->autoDefault(), qPrintable(each->objectName()));
        for (const char *name : {"edtTo", "edtSubject"}) {
            auto *edit = form->findChild<QLineEdit *>(QLatin1StringView(name));
            edit->setFocus();
            QTRY_VERIFY(edit->hasFocus());
            QTest::keyClick(edit, Qt::Key_Return);
            QTest::keyClick(edit, Qt::Key_Enter);
        }
        // 300 ms gives any queued click time to reach the server before the count is checked.
        QTest::qWait(300);
        QCOMPARE(server->connections, 0);
        QCOMPARE(form->smtpControl()->State(), int(SmtpControl::Disconnected));
        // Enter on a button that has the focus still presses it.
        button("btnConnect")->setFocus();
        QTest::keyClick(button("btnConnect"), Qt::Key_Return);
        QTRY_COMPARE(form->smtpControl()->State(), int(SmtpControl::Connected));
    }

    // The mail-program button uses the window's plain font and is enabled before any Send. It is
    // disabled at every step of a Send and after it, and enabled again when a new body is set.
    void mailProgramButtonFollowsTheSend()
    {
        QPushButton *mailProgram = button("btnMailProgram");
        QCOMPARE(mailProgram->font().bold(), false);
        QCOMPARE(mailProgram->font().family(), form->font().family());
        QCOMPARE(mailProgram->font().pointSize(), form->font().pointSize());
        QVERIFY(mailProgram->isEnabled());

        connectRelay();
        // The button at each step of the Send: the address verified, every document state.
        QStringList steps;
        connect(form->smtpControl(), &SmtpControl::OnVerify, this,
                [&] { steps << QStringLiteral("verified: %1").arg(mailProgram->isEnabled()); });
        connect(form->smtpControl(), &SmtpControl::OnDocInput, this, [&](SmtpDocInput *document) {
            steps << QStringLiteral("document %1: %2").arg(document->State()).arg(mailProgram->isEnabled());
        });
        button("btnSend")->click();
        QCOMPARE(server->messages.size(), 1);
        QVERIFY(steps.size() >= 4); // verified, begin, headers or data, end
        // Each step records the enabled flag as a number; no entry ending in 1 means the button
        // stayed disabled throughout.
        QCOMPARE(steps.filter(QStringLiteral(": 1")), QStringList());
        QVERIFY(!mailProgram->isEnabled()); // the relay has the order
        form->setMessageBody({QStringLiteral("a new order")});
        QVERIFY(mailProgram->isEnabled());
    }

    // 1500 lines of 60 characters make the mailto link too long; the button shows one box saying
    // so and pointing to sending by hand, then stays usable.
    void anOverlongMailtoUrlIsRefusedWithAnAnswer()
    {
        QStringList lines;
        for (int i = 0; i < 1500; ++i)
            lines << QString(60, QLatin1Char('%'));
        form->setMessageBody(lines);
        button("btnMailProgram")->click();
        QCOMPARE(messages->messages().size(), 1);
        QVERIFY(messages->messages().first().contains(QStringLiteral("too long")));
        QVERIFY(messages->messages().first().contains(QStringLiteral("by hand")));
        QVERIFY(button("btnMailProgram")->isEnabled());
    }

    void theMailProgramNeverHoldsTheWindow()
    {
        // A desktop slow to say whether it has a mail program: its xdg-mime answers only
        // once the test lets it, and then names none.
        QTemporaryDir bin;
        QVERIFY(bin.isValid());
        const QString go = bin.filePath(QStringLiteral("go"));
        // The fake xdg-mime sleeps in 50 ms rounds until the go file exists or 400 rounds, about
        // 20 seconds, have passed, then exits 0 with no output.
        QVERIFY(writeFile(bin.filePath(QStringLiteral("xdg-mime")), "#!/bin/sh\ni=0\nwhile [ ! -e '" + go.toUtf8()
                                                                        + "' ] && [ $i -lt 400 ]; do sleep 0.05; "
                                                                          "i=$((i+1)); done\nexit 0\n"));
        QVERIFY(QFile::setPermissions(bin.filePath(QStringLiteral("xdg-mime")),
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        const QByteArray path = qgetenv("PATH");
        // The fake directory goes first on PATH, so a lookup of xdg-mime finds it before any
        // other.
        qputenv("PATH", bin.path().toUtf8() + ':' + path);

        button("btnMailProgram")->click();
        // Back at once, the window still answering, the answer not yet in.
        QVERIFY(messages->messages().isEmpty());
        // The button is disabled while the lookup runs, yet Connect stays enabled, so the lookup
        // does not hold the window.
        QVERIFY(!button("btnMailProgram")->isEnabled());
        QVERIFY(button("btnConnect")->isEnabled());
        QVERIFY(writeFile(go, "go"));
        QTRY_COMPARE(messages->messages().size(), 1);
        qputenv("PATH", path);
        QVERIFY(messages->messages().first().startsWith(QStringLiteral("No e-mail program could be opened")));
        QVERIFY(button("btnMailProgram")->isEnabled());
    }

    // Two ids built with the same date, time and sender differ only by their random part, and both
    // match the msg-id form.
    void messageIdsAreUniqueAndValid()
    {
        const std::string a = messageIdentifier("Brevato V3 Registration Form", 1999, 3, 7, 9, 5, 2,
                                                "orders@brevato.example", randomIdentifierPart());
        const std::string b = messageIdentifier("Brevato V3 Registration Form", 1999, 3, 7, 9, 5, 2,
                                                "orders@brevato.example", randomIdentifierPart());
        QVERIFY(a != b);
        for (const std::string &id : {a, b}) {
            QVERIFY2(msgId.match(QString::fromStdString(id)).hasMatch(), id.c_str());
            QVERIFY2(id.starts_with("<Brevato_V3_Registration_Form_3-7-1999_9.5.2_"), id.c_str());
            QVERIFY2(id.ends_with("_orders@brevato.example>"), id.c_str());
        }
        // A sender the id could not hold as it is still gives a valid id.
        const QString odd = QString::fromStdString(
            messageIdentifier("Title: with (odd) \"bits\"", 2026, 12, 31, 23, 59, 59, "a b@[127.0.0.1]", "x y"));
        QVERIFY2(msgId.match(odd).hasMatch(), qPrintable(odd));

        // Through the window: two orders in the same second, each with its own id, and a
        // Date header in English whatever the locale.
        connectRelay();
        button("btnSend")->click();
        form->setMessageBody({QStringLiteral("a second order")});
        button("btnSend")->click();
        QCOMPARE(server->messages.size(), 2);
        QStringList ids;
        for (const QByteArray &message : server->messages) {
            const QString headers = QString::fromLatin1(message.left(message.indexOf("\r\n\r\n")));
            const QRegularExpressionMatch id
                = QRegularExpression(QStringLiteral("^Message-Id: (.*)$"), QRegularExpression::MultilineOption)
                      .match(headers);
            QVERIFY(id.hasMatch());
            ids << id.captured(1).trimmed();
            QVERIFY2(msgId.match(ids.last()).hasMatch(), qPrintable(ids.last()));
            // The weekday and the seconds are optional and the zone is numeric; English month
            // names are required, so a date written in another language fails.
            const QRegularExpression date(QStringLiteral("^Date: ((Mon|Tue|Wed|Thu|Fri|Sat|Sun), )?\\d{1,2} "
                                                         "(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) "
                                                         "\\d{4} \\d\\d:\\d\\d(:\\d\\d)? [+-]\\d{4}\\r?$"),
                                          QRegularExpression::MultilineOption);
            QVERIFY2(date.match(headers).hasMatch(), qPrintable(headers));
        }
        QVERIFY(ids.first() != ids.last());
    }
};

QTEST_MAIN(EmailWindowPointsTest)
#include "EmailWindowPointsTest.moc"
