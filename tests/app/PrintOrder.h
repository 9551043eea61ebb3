/*
 * Test helpers shared by the print tests. typeOrder fills the registration window as a customer
 * would, finding each widget by its object name. It chooses card or other payment, sets
 * edtLicenseNo to 3 and edtCopyNo to 12, then waits until the total has been priced.
 * printedCardOrderTexts lists what the printed page must show after typeOrder with byCard true, so
 * a changed typed value means a changed list.
 */
#pragma once

#include "app/MainFrm.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QStringList>
#include <QTest>

// Types an order into the registration window as a customer would, on a window opened
// on 5 March 2027.
inline void typeOrder(TMainForm &form, bool byCard)
{
    // Set straight on the form rather than typed, so the printed date does not depend on the day
    // the test runs.
    form.OrderDateText = QStringLiteral("5-Mar-2027");
    form.findChild<QLineEdit *>(QStringLiteral("edtName"))->setText(QStringLiteral("Jo Smith"));
    form.findChild<QLineEdit *>(QStringLiteral("edtCompany"))->setText(QStringLiteral("Acme Widgets"));
    form.findChild<QPlainTextEdit *>(QStringLiteral("edtAddress"))
        ->setPlainText(QStringLiteral("12 Long Road\n\nSpringfield 4000"));
    form.findChild<QLineEdit *>(QStringLiteral("edtPhone"))->setText(QStringLiteral("555 1234"));
    form.findChild<QLineEdit *>(QStringLiteral("edtEMail"))->setText(QStringLiteral("jo@acme.example"));
    form.findChild<QPlainTextEdit *>(QStringLiteral("edtComments"))
        ->setPlainText(QStringLiteral("Found you on the web."));
    auto *cardType = form.findChild<QComboBox *>(QStringLiteral("cmbCardType"));
    const int index = byCard ? 1 : 0;
    cardType->setCurrentIndex(index);
    // Index 1 is card payment and 0 the other kind; setCurrentIndex alone does not emit activated,
    // so the signal is raised by hand for the form to react as it would to a customer's pick.
    Q_EMIT cardType->activated(index);
    if (byCard) {
        form.findChild<QLineEdit *>(QStringLiteral("edtCardName"))->setText(QStringLiteral("J SMITH"));
        form.findChild<QLineEdit *>(QStringLiteral("edtCardNo"))->setText(QStringLiteral("4111 1111 1111 1111"));
        form.findChild<QLineEdit *>(QStringLiteral("edtCardExpDt"))->setText(QStringLiteral("12/30"));
    }
    form.findChild<QSpinBox *>(QStringLiteral("edtLicenseNo"))->setValue(3);
    form.findChild<QSpinBox *>(QStringLiteral("edtCopyNo"))->setValue(12);
    auto *total = form.findChild<QLabel *>(QStringLiteral("lblTotal"));
    // The total is priced some time after the spin boxes change, not at once, so this polls until
    // it shows 12 copies at US$96.30, that is 1155.60; a caller printing earlier could print a
    // stale total.
    QTRY_COMPARE(total->text(), QStringLiteral("= US$1155.60"));
}

// What the printed form of the card order typed above shows, wherever it is printed.
inline QStringList printedCardOrderTexts()
{
    return {QStringLiteral("Brevato V3 Registration Form"),
            QStringLiteral("Brevato Software Pty Ltd"), // the first agent's first contact line
            QStringLiteral("5-Mar-2027"),
            QStringLiteral("Jo Smith"),
            QStringLiteral("Acme Widgets"),
            QStringLiteral("12 Long Road"),
            QStringLiteral("Springfield 4000"),
            QStringLiteral("555 1234"),
            QStringLiteral("jo@acme.example"),
            QStringLiteral("US$96.30 each"),
            QStringLiteral("X12 - Dis 10.0%"),
            QStringLiteral("US$1155.60"),
            QStringLiteral("4111 1111 1111 1111"),
            QStringLiteral("Signature"),
            QStringLiteral("Found you on the web."),
            QStringLiteral("Please Fax this registration form to"),
            QStringLiteral("Please remember to sign under the section Payment."),
            QStringLiteral("Payment Instruction")};
}
