#pragma once

#include "app/MainFrm.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QTest>

// Types an order into the registration window as a customer would.
inline void typeOrder(TMainForm &form, bool byCard)
{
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
    Q_EMIT cardType->activated(index);
    if (byCard) {
        form.findChild<QLineEdit *>(QStringLiteral("edtCardName"))->setText(QStringLiteral("J SMITH"));
        form.findChild<QLineEdit *>(QStringLiteral("edtCardNo"))->setText(QStringLiteral("4111 1111 1111 1111"));
        form.findChild<QLineEdit *>(QStringLiteral("edtCardExpDt"))->setText(QStringLiteral("12/30"));
    }
    form.findChild<QSpinBox *>(QStringLiteral("edtLicenseNo"))->setValue(3);
    form.findChild<QSpinBox *>(QStringLiteral("edtCopyNo"))->setValue(12);
    auto *total = form.findChild<QLabel *>(QStringLiteral("lblTotal"));
    QTRY_COMPARE(total->text(), QStringLiteral("= US$1155.60"));
}

inline QString firstAgentLine(TMainForm &form)
{
    return form.findChild<QPlainTextEdit *>(QStringLiteral("edtAgentAddr"))
        ->toPlainText()
        .section(QLatin1Char('\n'), 0, 0);
}
