// "Use my e-mail program": the message reaches the desktop's mail program as a mailto:
// URL, through the real freedesktop.org opener, and the seller can still read the order.
// Runs on a real (virtual) X display: the platform's opener is what is under test.
#include "BuildConfig.h"
#include "MessageRecorder.h"
#include "mail/EMailFrm.h"
#include "mail/OrderMessage.h"
#include "platform/MessageBox.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <memory>

namespace {

// Each field later checked against the decoder carries characters the URL must encode: quotes in
// the name, a comma and ampersand in the company, '%', '?', '#' and '=' in the comments, and
// spaces in the card number.
OrderFields typedOrder()
{
    OrderFields order;
    order.name = "Ann \"The Boss\" Smith";
    order.company = "Smith, Jones & Co";
    order.cardNo = "4111 1111 1111 1111";
    order.phone = "555-1234";
    order.addressLines = {"1 Main St", "Springfield"};
    order.email = "ann@acme.example";
    order.agent = "Brevato Software";
    order.copies = 3;
    order.users = 10;
    order.total = 1234.5;
    order.commentLines = {"100% sure & ready?", "#1 = first"};
    order.cardType = "Visa";
    order.cardName = "A SMITH";
    order.cardExpiry = "12/27";
    order.dateText = "7-Mar-2026";
    return order;
}

// True only when the file opens and every byte is written, so a short write fails the QVERIFY
// around each call.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Gives an empty array while the file cannot be opened, so a wait that polls it simply keeps
// waiting.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The query item's value of a mailto: URL, percent-decoded.
QString queryValue(const QByteArray &url, const QByteArray &name)
{
    // Takes everything after the first '?'; with no '?', indexOf gives -1 and the whole URL is
    // searched. Splitting on a raw '&' works because the values are percent-encoded. For
    // "…?subject=a%2Bb&body=x" and "subject", the result is "a+b". A missing name gives an empty
    // string.
    const QByteArray query = url.mid(url.indexOf('?') + 1);
    for (const QByteArray &item : query.split('&'))
        if (item.startsWith(name + '='))
            return QUrl::fromPercentEncoding(item.mid(name.size() + 1));
    return {};
}

}

// Each test builds a fake desktop under the shared temporary home, opens the form on a real order
// message, and watches urlFile, where either fake program writes the URL it was handed.
class MailProgramTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir home;
    std::unique_ptr<TEmailForm> form;
    // Removed in cleanup, so a test's wait for this file is never met by an earlier test's URL.
    QString urlFile;

    // A desktop where exactly the given mailto: handler is registered (none when empty).
    void setDesktop(bool withHandler)
    {
        // Separate directory pairs are used because the home is shared by all tests, and a desktop
        // without a handler must not see the entry an earlier test registered.
        const QString data = home.filePath(withHandler ? QStringLiteral("data") : QStringLiteral("empty-data"));
        const QString config = home.filePath(withHandler ? QStringLiteral("config") : QStringLiteral("empty-config"));
        QDir().mkpath(data + QStringLiteral("/applications"));
        QDir().mkpath(config);
        if (withHandler) {
            const QString script = home.filePath(QStringLiteral("fake-mail.sh"));
            // The script writes its first argument to a ".part" file and then renames it, so the
            // awaited file exists only once the whole URL is in it.
            QVERIFY(writeFile(script, "#!/bin/sh\nprintf '%s' \"$1\" > \"" + urlFile.toUtf8() + ".part\"\nmv \""
                                          + urlFile.toUtf8() + ".part\" \"" + urlFile.toUtf8() + "\"\n"));
            QVERIFY(QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
            // "%u" hands the URL to the script as one argument, and the MimeType line lets the
            // entry claim mailto: links.
            QVERIFY(writeFile(data + QStringLiteral("/applications/fake-mail.desktop"),
                              "[Desktop Entry]\nType=Application\nName=Fake mail\nExec=" + script.toUtf8()
                                  + " %u\nMimeType=x-scheme-handler/mailto;\n"));
            QVERIFY(writeFile(config + QStringLiteral("/mimeapps.list"),
                              "[Default Applications]\nx-scheme-handler/mailto=fake-mail.desktop\n"));
        }
        // Programs started afterwards inherit these variables, so the opener looks only in these
        // directories.
        qputenv("XDG_DATA_HOME", data.toUtf8());
        qputenv("XDG_DATA_DIRS", data.toUtf8()); // nothing of the machine's own desktop
        qputenv("XDG_CONFIG_HOME", config.toUtf8());
        qputenv("XDG_CONFIG_DIRS", config.toUtf8());
    }

    void makeForm()
    {
        EmailSettings settings;
        settings.orderAddress = QStringLiteral("orders+web@brevato.example");
        form = std::make_unique<TEmailForm>(nullptr, settings);
        const std::optional<std::vector<std::string>> lines
            = makeOrderMessage(typedOrder(), 1773000000u, BuildConfig::OrderKey);
        // The optional is empty when makeOrderMessage refuses the order; the order's card number
        // passes, so lines are expected.
        QVERIFY(lines);
        QStringList body;
        for (const std::string &line : *lines)
            body << QString::fromLatin1(line.data(), static_cast<qsizetype>(line.size()));
        form->setMessageBody(body);
        form->show();
    }

    // The text the form shows in its message box; its lines are separated by '\n'.
    QString memo() const { return form->findChild<QPlainTextEdit *>(QStringLiteral("memMsgBody"))->toPlainText(); }
    QPushButton *mailProgramButton() const { return form->findChild<QPushButton *>(QStringLiteral("btnMailProgram")); }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(home.isValid());
        urlFile = home.filePath(QStringLiteral("opened-url"));
        // The opener's own generic road, whatever desktop the tests run under.
        qunsetenv("XDG_CURRENT_DESKTOP");
        qunsetenv("DESKTOP_SESSION");
        qunsetenv("BROWSER");
        platform::setApplicationTitle(QStringLiteral("Brevato V3 Registration Form"));
    }

    void cleanup()
    {
        // The form goes first, then the URL record and $BROWSER, so the next test starts with
        // neither.
        form.reset();
        QFile::remove(urlFile);
        qunsetenv("BROWSER");
    }

    void theButtonSitsInTheMessageBox()
    {
        makeForm();
        QPushButton *button = mailProgramButton();
        QVERIFY(button);
        QCOMPARE(button->text(), QStringLiteral("Use my e-mail program"));
        QCOMPARE(button->toolTip(), QStringLiteral("Open this message in your own e-mail program"));
        // The button must sit inside GroupBox1 and come straight after Disconnect in the focus
        // chain, so Tab reaches it next.
        QCOMPARE(button->parentWidget()->objectName(), QStringLiteral("GroupBox1"));
        QCOMPARE(form->findChild<QPushButton *>(QStringLiteral("btnDisconnect"))->nextInFocusChain(), button);
    }

    void theMailProgramGetsToSubjectAndTheOrder()
    {
        setDesktop(true);
        MessageRecorder messages;
        makeForm();
        mailProgramButton()->click();
        QVERIFY(messages.messages().isEmpty());
        // The opener runs as a separate process, hence the polling with a generous limit.
        QVERIFY(QTest::qWaitFor([this] { return QFile::exists(urlFile); }, 30000));
        QFile opened(urlFile);
        QVERIFY(opened.open(QIODevice::ReadOnly));
        const QByteArray url = opened.readAll();

        // The address's '+' arrives as %2B, and the '?' then opens the query.
        QVERIFY2(url.startsWith("mailto:orders%2Bweb@brevato.example?"), url.constData());
        QCOMPARE(queryValue(url, "subject"), QStringLiteral("BV V3 Registration"));
        const QString body = queryValue(url, "body");
        // The body the mail program got must be the shown text line for line, with each '\n'
        // turned into CR LF.
        QCOMPARE(body, memo().split(QLatin1Char('\n')).join(QStringLiteral("\r\n")));

        // The seller's decoder reads the order from the body as the mail program got it.
        QTemporaryDir work;
        const QString message = work.filePath(QStringLiteral("order.eml"));
        // A minimal message: two headers, the empty line that ends them, then the body as Latin-1
        // bytes.
        QVERIFY(writeFile(message, "To: orders+web@brevato.example\r\nSubject: BV V3 Registration\r\n\r\n"
                                       + body.toLatin1() + "\r\n"));
        QProcess decoder;
        // The decoder's path comes from a build-time macro. JSON Lines output with the card number
        // revealed lets each field be compared directly.
        decoder.start(QStringLiteral(BREVATO_ORDER_DECODE),
                      {QStringLiteral("--format"), QStringLiteral("jsonl"), QStringLiteral("--reveal-card"), message});
        QVERIFY(decoder.waitForFinished(10000));
        QCOMPARE(decoder.exitCode(), 0);
        const QJsonObject order = QJsonDocument::fromJson(decoder.readAllStandardOutput()).object();
        QCOMPARE(order.value(QStringLiteral("name")).toString(), QStringLiteral("Ann \"The Boss\" Smith"));
        QCOMPARE(order.value(QStringLiteral("company")).toString(), QStringLiteral("Smith, Jones & Co"));
        // The typed card number had spaces; the decoded one is expected without them.
        QCOMPARE(order.value(QStringLiteral("cardNumber")).toString(), QStringLiteral("4111111111111111"));
        QCOMPARE(order.value(QStringLiteral("comments")).toString(),
                 QStringLiteral("100% sure & ready?\r\n#1 = first"));
        QCOMPARE(order.value(QStringLiteral("nameOnCard")).toString(), QStringLiteral("A SMITH"));
    }

    void withoutAMailProgramTheCustomerIsToldAndNothingIsLost()
    {
        setDesktop(false);
        // Without a mailto: handler the opener falls back on $BROWSER: this one records
        // every URL it is given, so an opener started anyway would show.
        const QString browser = home.filePath(QStringLiteral("record-browser.sh"));
        // '>>' appends one URL per line, so every URL the browser was given stays in the record.
        QVERIFY(writeFile(browser, "#!/bin/sh\nprintf '%s\\n' \"$1\" >> \"" + urlFile.toUtf8() + "\"\n"));
        QVERIFY(QFile::setPermissions(browser, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        qputenv("BROWSER", browser.toUtf8());
        MessageRecorder messages;
        makeForm();
        const QString before = memo();
        mailProgramButton()->click();
        QTRY_COMPARE(messages.messages().size(), 1);
        QVERIFY(messages.messages().first().startsWith(QStringLiteral("No e-mail program could be opened")));
        QVERIFY(messages.messages().first().contains(QStringLiteral("\"Message Body\"")));
        // The shown message is untouched and the window stays open, so the text can still be taken
        // from the "Message Body" box.
        QCOMPARE(memo(), before);
        QVERIFY(form->isVisible());

        // The same opener, started by the test itself, marks the end of what the click could
        // have started: once its URL is recorded, the record holds that URL alone.
        const QByteArray sentinel = "mailto:sentinel@opener.example";
        QVERIFY(QDesktopServices::openUrl(QUrl::fromEncoded(sentinel)));
        QVERIFY(QTest::qWaitFor([&] { return readFile(urlFile).contains(sentinel); }, 30000));
        // Comparing the whole record with the sentinel and one newline proves the click appended
        // nothing.
        QCOMPARE(readFile(urlFile), sentinel + '\n');
    }
};

QTEST_MAIN(MailProgramTest)
#include "MailProgramTest.moc"
