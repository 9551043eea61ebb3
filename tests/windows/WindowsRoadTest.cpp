// The Windows build's own roads under Wine, with what only Linux has around it: an
// order sent through a Postfix relay on loopback with STARTTLS (schannel), trusting the
// test CA once as a seller's built-in CA is trusted and once from the Windows certificate
// store; the same relay refused without that CA; and the printed page written as PDF.
// scripts/test-windows.sh starts the relay, names it in the environment, and afterwards
// decodes the Maildir and reads the PDF on Linux.
#include "EmailRoad.h"
#include "MessageRecorder.h"
#include "ModalDriver.h"
#include "PrintOrder.h"
#include "TrustedRoot.h"

#include "app/MainFrm.h"
#include "mail/EMailFrm.h"
#include "print/CurrentPrinter.h"
#include "print/PrinterSetup.h"
#include "print/PrnForm.h"
#include "smtp/CaCertificates.h"
#include "smtp/SmtpControl.h"

#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPrinter>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <QToolButton>

namespace {

// An order whose texts are not ASCII, as a customer named Jürgen Müller types it.
void fillOrder(TMainForm &form)
{
    form.findChild<QLineEdit *>("edtName")->setText(QStringLiteral("Jürgen Müller"));
    form.findChild<QLineEdit *>("edtCompany")->setText(QStringLiteral("Müller & Söhne, Köln"));
    form.findChild<QPlainTextEdit *>("edtAddress")->setPlainText(QStringLiteral("Hauptstraße 1\n50667 Köln"));
    form.findChild<QLineEdit *>("edtPhone")->setText(QStringLiteral("0221 1234"));
    form.findChild<QLineEdit *>("edtEMail")->setText(QStringLiteral("jm@mueller.example"));
    form.findChild<QSpinBox *>("edtLicenseNo")->setValue(10);
    form.findChild<QSpinBox *>("edtCopyNo")->setValue(3);
    form.findChild<QPlainTextEdit *>("edtComments")->setPlainText(QStringLiteral("Rechnung im März, bitte."));
    form.findChild<QComboBox *>("cmbCardType")->setCurrentIndex(1);
    form.findChild<QLineEdit *>("edtCardName")->setText(QStringLiteral("J MUELLER"));
    form.findChild<QLineEdit *>("edtCardNo")->setText(QStringLiteral("4111 1111 1111 1111"));
    form.findChild<QLineEdit *>("edtCardExpDt")->setText(QStringLiteral("12/27"));
    form.ComputePrice();
}

// The relay of scripts/test-windows.sh, as it named it in the environment.
EmailSettings relaySettings(bool trustTestCa)
{
    EmailSettings settings;
    settings.relayHost = QStringLiteral("127.0.0.1");
    settings.relayPort = qEnvironmentVariableIntValue("BREVATO_WINE_RELAY_PORT");
    settings.transportSecurity = smtp::TransportSecurity::StartTls;
    settings.extraCaCertificates.clear();
    if (trustTestCa) {
        QFile pem(qEnvironmentVariable("BREVATO_WINE_RELAY_CA"));
        if (pem.open(QIODevice::ReadOnly))
            settings.extraCaCertificates = smtp::caCertificatesFromPem(pem.readAll().toStdString());
    }
    return settings;
}

// The whole order, typed in the main window and sent from the e-mail window: one
// delivery, no message box, over TLS.
void sendOrder(const EmailSettings &settings)
{
    MessageRecorder messages;
    TMainForm form;
    TEmailForm email(nullptr, settings);
    form.setPeers(nullptr, &email, nullptr);
    form.show();
    fillOrder(form);
    messages.clear();
    QSignalSpy delivered(&email, &TEmailForm::orderDelivered);

    runEmailRoad(form, email, 30000, 90000); // Wine is slower

    QVERIFY2(messages.messages().isEmpty(), qPrintable(messages.messages().join('\n')));
    QCOMPARE(delivered.count(), 1);
    QVERIFY(email.smtpControl()->tlsActive());
}

}

class WindowsRoadTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { platform::setApplicationTitle(QStringLiteral("Brevato V3 Registration Form")); }

    // The CA reaches schannel as the seller's built-in one does (BREVATO_RELAY_CA).
    void orderTravelsThroughTheRelayWithStartTls()
    {
        if (!qEnvironmentVariableIsSet("BREVATO_WINE_RELAY_PORT"))
            QSKIP("needs the relay that scripts/test-windows.sh starts");
        const EmailSettings settings = relaySettings(true);
        QVERIFY2(!settings.extraCaCertificates.isEmpty(), "the test CA could not be read");
        sendOrder(settings);
    }

    // The CA is one of the user's trusted roots, as a company's own CA is on its desktops.
    void orderTravelsThroughTheRelayTrustedByTheWindowsStore()
    {
        if (!qEnvironmentVariableIsSet("BREVATO_WINE_RELAY_PORT"))
            QSKIP("needs the relay that scripts/test-windows.sh starts");
        QFile pem(qEnvironmentVariable("BREVATO_WINE_RELAY_CA"));
        QVERIFY2(pem.open(QIODevice::ReadOnly), "the test CA could not be read");
        const QList<QSslCertificate> cas = smtp::caCertificatesFromPem(pem.readAll().toStdString());
        QCOMPARE(cas.size(), 1);
        const TrustedRoot root(cas.first());
        QVERIFY2(root.added(), "the test CA could not be added to the user's Root store");
        sendOrder(relaySettings(false));
    }

    // Without the test CA, Windows does not trust the relay: the same refusal as on Linux.
    void untrustedRelayIsRefused()
    {
        if (!qEnvironmentVariableIsSet("BREVATO_WINE_RELAY_PORT"))
            QSKIP("needs the relay that scripts/test-windows.sh starts");
        MessageRecorder messages;
        TEmailForm email(nullptr, relaySettings(false));
        email.setMessageBody({QStringLiteral("body")});
        email.show();
        QSignalSpy delivered(&email, &TEmailForm::orderDelivered);
        email.findChild<QPushButton *>("btnConnect")->click();
        QVERIFY(QTest::qWaitFor([&] { return !email.smtpControl()->Busy(); }, 30000));
        QCOMPARE(messages.messages().size(), 1);
        QVERIFY2(messages.messages().first().startsWith(
                     QStringLiteral("SmtpControl (:0): 1005 - The secure (TLS) connection")),
                 qPrintable(messages.messages().first()));
        QCOMPARE(email.smtpControl()->State(), int(SmtpControl::Disconnected));
        QCOMPARE(delivered.count(), 0);
    }

    // Print/Fax into the PDF file the script names (a path with spaces); the script
    // reads it back with pdftotext.
    void printsTheOrderIntoAPdfFile()
    {
        const QString file = qEnvironmentVariable("BREVATO_WINE_PDF");
        if (file.isEmpty())
            QSKIP("needs the PDF path that scripts/test-windows.sh gives");
        MessageRecorder messages;
        TMainForm main;
        TPrnFrm preview;
        main.setPeers(&preview, nullptr, nullptr);
        main.show();
        QVERIFY(QTest::qWaitForWindowExposed(&main));
        currentPrinter().setPageSize(QPageSize(QPageSize::A4));
        typeOrder(main, true);
        messages.clear();
        setPrinterSetupDialog([&](QPrinter &printer, QWidget *) {
            printer.setOutputFileName(file);
            return true;
        });
        ModalDriver user([](QWidget *modal) {
            if (auto *shown = qobject_cast<TPrnFrm *>(modal)) {
                shown->findChild<QToolButton *>(QStringLiteral("btnPrint"))->click();
                shown->reject();
            }
        });
        main.findChild<QPushButton *>(QStringLiteral("btnPrint"))->click();
        setPrinterSetupDialog({});
        QVERIFY2(messages.messages().isEmpty(), qPrintable(messages.messages().join('\n')));
        QVERIFY(QFile::exists(file));
    }
};

QTEST_MAIN(WindowsRoadTest)
#include "WindowsRoadTest.moc"
