// The Date header the control adds is an RFC 5322 date-time whatever the user's
// language: English month (and day) names, two-digit time fields, a numeric zone. Runs
// under a German locale (see CMakeLists.txt).
#include "ScriptedSmtpServer.h"
#include "SmtpOrderDriving.h"
#include "smtp/SmtpControl.h"

#include <QDate>
#include <QLocale>
#include <QRegularExpression>
#include <QTest>

class DateHeaderTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void dateHeaderIsAnRfc5322DateTimeUnderAGermanLocale()
    {
        QCOMPARE(QLocale::system().name(), QStringLiteral("de_DE"));
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        ScriptedSmtpServer server;
        SmtpControl control;
        control.setTransportSecurity(smtp::TransportSecurity::Off); // a scripted relay without TLS
        control.setRemoteHost(QStringLiteral("127.0.0.1"));
        control.setRemotePort(server.port());
        control.Connect();
        QVERIFY(settle(control));
        control.SendDocument(orderHeaders(), QStringLiteral("body"));
        QVERIFY(settle(control));
        QCOMPARE(server.messages.size(), 1);

        const QString message = QString::fromUtf8(server.messages.first());
        static const QRegularExpression dateHeader(
            QStringLiteral("^Date: (?:(Mon|Tue|Wed|Thu|Fri|Sat|Sun), )?(\\d{1,2}) "
                           "(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) "
                           "(\\d{4}) ([01]\\d|2[0-3]):([0-5]\\d):([0-5]\\d|60) ([+-])(\\d\\d)([0-5]\\d)\\r$"),
            QRegularExpression::MultilineOption);
        const QRegularExpressionMatch date = dateHeader.match(message);
        QVERIFY2(date.hasMatch(), qPrintable(message.left(message.indexOf(QStringLiteral("\r\n\r\n")))));

        // The day of the week, which may be left out, belongs to the date.
        const QStringList months{"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
        const QStringList days{"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
        const QDate day(date.captured(4).toInt(), int(months.indexOf(date.captured(3))) + 1, date.captured(2).toInt());
        QVERIFY(day.isValid());
        if (date.hasCaptured(1))
            QCOMPARE(date.captured(1), days.at(day.dayOfWeek() - 1));
        // Sent today, give or take a day for the zone and midnight.
        QVERIFY2(qAbs(day.daysTo(QDate::currentDate())) <= 1, qPrintable(date.captured(0)));
    }
};

QTEST_GUILESS_MAIN(DateHeaderTest)
#include "DateHeaderTest.moc"
