#pragma once

#include "app/MainFrm.h"
#include "mail/EMailFrm.h"
#include "smtp/SmtpControl.h"

#include <QPushButton>
#include <QTest>
#include <QTimer>

// Runs the customer's whole e-mail road: E-mail in the main window, then Connect and,
// once connected, Send in the e-mail window. Returns when the e-mail window has closed,
// or closes it after guardMs.
inline void runEmailRoad(TMainForm &form, TEmailForm &email, int connectMs = 20000, int guardMs = 60000)
{
    QTimer::singleShot(0, &email, [&email, connectMs] {
        email.findChild<QPushButton *>("btnConnect")->click();
        const bool connected = QTest::qWaitFor([&email] { return !email.smtpControl()->Busy(); }, connectMs);
        if (connected && email.smtpControl()->State() == SmtpControl::Connected)
            email.findChild<QPushButton *>("btnSend")->click();
    });
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, &email, &QDialog::reject);
    guard.start(guardMs);
    form.findChild<QPushButton *>("btnEmail")->click();
}
