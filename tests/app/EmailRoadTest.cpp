// The main window's e-mail road: fill the form, press E-mail, read the body of the
// e-mail window and decode it as the seller would.
#include "BuildConfig.h"
#include "MessageRecorder.h"
#include "app/MainFrm.h"
#include "decode/OrderDecoder.h"
#include "mail/EMailFrm.h"

#include <QComboBox>
#include <QDate>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QtTest>

#include <algorithm>
#include <ctime>
#include <iterator>

namespace {

std::string bytes(const QString &text)
{
    return text.toUtf8().toStdString();
}

// What the record carries in each locale the test runs in (CTest sets LC_ALL): the
// regional decimal separator only when it is "." or ",".
struct LocaleRun {
    const char *lcAll;
    QString decimalPoint; // the desktop's, as the form reads it
    std::string total; // 3 users, 12 copies: 12 x US$96.30
    QString date; // 7 December 2026, "d-mmm-yyyy"
};
const LocaleRun localeRuns[] = {
    {"C.UTF-8", QStringLiteral("."), "1155.6", QStringLiteral("7-Dec-2026")},
    {"de_DE.UTF-8", QStringLiteral(","), "1155,6", QStringLiteral("7-Dez.-2026")},
    {"ar_EG.UTF-8", QStringLiteral("\u066B"), "1155.6", QStringLiteral("7-\u062F\u064A\u0633\u0645\u0628\u0631-2026")},
    {"fa_IR", QStringLiteral("\u066B"), "1155.6", QStringLiteral("7-\u062F\u0633\u0627\u0645\u0628\u0631-2026")},
};

}

class EmailRoadTest : public QObject {
    Q_OBJECT

private:
    // Fills the card payment order that the e-mail checks accept.
    static void fillOrder(TMainForm &form, const QString &cardNo)
    {
        form.findChild<QLineEdit *>("edtName")->setText("  Ann \"The Boss\" Smith ");
        form.findChild<QLineEdit *>("edtCompany")->setText("Smith, Jones & Co");
        form.findChild<QPlainTextEdit *>("edtAddress")->setPlainText("\n1 Main St\n\nSpringfield\n");
        form.findChild<QLineEdit *>("edtPhone")->setText("555-1234");
        form.findChild<QLineEdit *>("edtFax")->setText("");
        form.findChild<QLineEdit *>("edtEMail")->setText("ann@acme.example");
        form.findChild<QSpinBox *>("edtLicenseNo")->setValue(3);
        form.findChild<QSpinBox *>("edtCopyNo")->setValue(12);
        form.findChild<QPlainTextEdit *>("edtComments")->setPlainText(QString::fromUtf8("Ελληνικά, 日本語\n\"soon\""));
        form.findChild<QComboBox *>("cmbCardType")->setCurrentIndex(1);
        form.findChild<QLineEdit *>("edtCardName")->setText("A SMITH");
        form.findChild<QLineEdit *>("edtCardNo")->setText(cardNo);
        form.findChild<QLineEdit *>("edtCardExpDt")->setText("12/27");
        form.ComputePrice();
    }

    // Presses E-mail; if the e-mail window opens, reads its body and closes it.
    struct Pressed {
        bool opened = false;
        QString body;
    };
    static Pressed pressEmail(TMainForm &form, TEmailForm &email)
    {
        Pressed pressed;
        QTimer closer;
        closer.setSingleShot(true);
        connect(&closer, &QTimer::timeout, &email, [&] {
            pressed.opened = email.isVisible();
            pressed.body = email.findChild<QPlainTextEdit *>("memMsgBody")->toPlainText();
            email.reject();
        });
        closer.start(0);
        form.findChild<QPushButton *>("btnEmail")->click();
        if (closer.isActive()) // the window never opened
            closer.stop();
        return pressed;
    }

private Q_SLOTS:
    void bodyOfTheEmailWindowDecodesToTheOrder()
    {
        MessageRecorder messages;
        TMainForm form;
        form.currentDate = [] { return QDate(2026, 12, 7); };
        TEmailForm email;
        form.setPeers(nullptr, &email, nullptr);
        form.show();
        fillOrder(form, "0012 3456-7890 123");

        messages.clear(); // the quantities may have shown the discount note
        const std::time_t before = std::time(nullptr);
        const Pressed pressed = pressEmail(form, email);
        const std::time_t after = std::time(nullptr);
        QVERIFY(pressed.opened);
        QCOMPARE(messages.messages(), QStringList());

        // The run's locale, and that the desktop's separator is the one the row is about.
        const QByteArray lcAll = qgetenv("LC_ALL");
        const auto run = std::find_if(std::begin(localeRuns), std::end(localeRuns),
                                      [&](const LocaleRun &r) { return lcAll == r.lcAll; });
        QVERIFY2(run != std::end(localeRuns), lcAll.constData());
        QCOMPARE(QLocale::system().decimalPoint(), run->decimalPoint);

        // "d-mmm-yyyy": no leading zero, the locale's short month name, four-digit year.
        const QString date = run->date;
        QCOMPARE(form.OrderDateText, date);

        const decode::DecodedOrder order = decode::decodeOrderMessage(bytes(pressed.body), BuildConfig::OrderKey);
        QVERIFY(order.stamp >= static_cast<std::uint32_t>(before) && order.stamp <= static_cast<std::uint32_t>(after));
        QCOMPARE(order.cardNumber, std::string("001234567890123"));
        QCOMPARE(order.fields[1], date.toStdString());
        QCOMPARE(order.fields[2], std::string("Ann \"The Boss\" Smith"));
        QCOMPARE(order.fields[3], std::string("Smith, Jones & Co"));
        QCOMPARE(order.fields[5], std::string("555-1234"));
        QCOMPARE(order.fields[6], std::string("1 Main St\r\n\r\nSpringfield"));
        QCOMPARE(order.fields[7], std::string());
        QCOMPARE(order.fields[8], std::string("ann@acme.example"));
        QCOMPARE(order.fields[9], std::string("Australia"));
        QCOMPARE(order.fields[10], std::string("12"));
        QCOMPARE(order.fields[11], std::string("3"));
        QCOMPARE(order.fields[12], run->total);
        QCOMPARE(order.fields[13], std::string("Ελληνικά, 日本語\r\n\"soon\""));
        QCOMPARE(order.fields[14], std::string("VISA Card"));
        QCOMPARE(order.fields[15], std::string("A SMITH"));
        QCOMPARE(order.fields[16], std::string("12/27"));

        // A second press replaces the body with one of the same length but other contents.
        const Pressed again = pressEmail(form, email);
        QVERIFY(again.opened);
        QCOMPARE(again.body.split('\n').size(), pressed.body.split('\n').size());
        QVERIFY(again.body != pressed.body);
    }

    void refusedCardNumberShowsItsMessageAndLeavesTheEmailWindowAlone()
    {
        MessageRecorder messages;
        TMainForm form;
        TEmailForm email;
        email.setMessageBody({QStringLiteral("earlier body")});
        form.setPeers(nullptr, &email, nullptr);
        form.show();

        for (const QString &cardNo :
             {QStringLiteral("1234-5678"), QStringLiteral("1234 5678 9O12"), QString(100000, QLatin1Char('9'))}) {
            fillOrder(form, cardNo);
            messages.clear();
            const Pressed pressed = pressEmail(form, email);
            QVERIFY(!pressed.opened);
            QCOMPARE(
                messages.messages(),
                QStringList{QStringLiteral("Invalid credit card number.  Please check and re-enter credit card no.")});
            QCOMPARE(email.findChild<QPlainTextEdit *>("memMsgBody")->toPlainText(), QStringLiteral("earlier body"));
        }
    }
};

QTEST_MAIN(EmailRoadTest)
#include "EmailRoadTest.moc"
