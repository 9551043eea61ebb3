// The message as a mailto: URL (RFC 6068): every character outside the unreserved set is
// percent-encoded as UTF-8, so that the armour's "+ & = % ? #" arrive as themselves.
#include "mail/MailtoUrl.h"

#include <QTest>

class MailtoUrlTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Each row gives the address, the subject, the body lines and the exact bytes the encoded URL
    // must have.
    void encodesEverythingOutsideTheUnreservedSet_data()
    {
        QTest::addColumn<QString>("to");
        QTest::addColumn<QString>("subject");
        QTest::addColumn<QStringList>("body");
        QTest::addColumn<QByteArray>("url");

        QTest::newRow("plain") << "orders@brevato.example"
                               << "BV V3 Registration" << QStringList{"M5&%S"}
                               << QByteArray(
                                      "mailto:orders@brevato.example?subject=BV%20V3%20Registration&body=M5%26%25S");
        // The body's '%' becomes %25, so "%41" cannot be read back as 'A', and the address's '+'
        // becomes %2B.
        QTest::newRow("+ & = % ? # and the address's +")
            << "orders+web@brevato.example"
            << "a+b&c=d" << QStringList{"%41?x#y"}
            << QByteArray("mailto:orders%2Bweb@brevato.example?subject=a%2Bb%26c%3Dd&body=%2541%3Fx%23y");
        QTest::newRow("non-ASCII as UTF-8")
            << "orders@brevato.example" << QString::fromUtf8("Grüße") << QStringList{QString::fromUtf8("日本 é")}
            << QByteArray("mailto:orders@brevato.example?subject=Gr%C3%BC%C3%9Fe"
                          "&body=%E6%97%A5%E6%9C%AC%20%C3%A9");
        // The empty middle line gives two CR LF pairs in a row, and an empty subject still yields
        // "subject=".
        QTest::newRow("lines joined with CR LF") << "orders@brevato.example"
                                                 << "" << QStringList{"one", "", "three"}
                                                 << QByteArray("mailto:orders@brevato.example?subject="
                                                               "&body=one%0D%0A%0D%0Athree");
        // The CR LF in the subject stays encoded, so "Bcc:" remains part of the subject's value
        // and never starts a header line of its own.
        QTest::newRow("CR LF inside a line")
            << "orders@brevato.example"
            << "s\r\nBcc: x@y.example" << QStringList{"a\r\nb"}
            << QByteArray("mailto:orders@brevato.example?subject=s%0D%0ABcc%3A%20x%40y."
                          "example&body=a%0D%0Ab");
        // An empty list gives "body=" with nothing after it.
        QTest::newRow("empty body") << "orders@brevato.example"
                                    << "s" << QStringList{}
                                    << QByteArray("mailto:orders@brevato.example?subject=s&body=");
    }
    void encodesEverythingOutsideTheUnreservedSet()
    {
        QFETCH(QString, to);
        QFETCH(QString, subject);
        QFETCH(QStringList, body);
        QFETCH(QByteArray, url);
        const QUrl made = mailtoUrl(to, subject, body);
        // Validity is checked first, so a failure shows the URL's own error text.
        QVERIFY2(made.isValid(), qPrintable(made.errorString()));
        // Compared byte for byte: the '@' of the address stays literal, while an '@' in the
        // subject becomes %40.
        QCOMPARE(made.toEncoded(), url);
    }
};

// A GUI-less main suffices, since building the URL needs no widgets.
QTEST_GUILESS_MAIN(MailtoUrlTest)
#include "MailtoUrlTest.moc"
