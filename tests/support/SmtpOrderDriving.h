#pragma once

#include "smtp/SmtpControl.h"
#include "smtp/SmtpHeaders.h"

#include <QTest>

// The five headers the e-mail window gives the control, for tests that drive the
// control without the window.
inline SmtpHeaders orderHeaders()
{
    SmtpHeaders headers;
    headers.Add(QStringLiteral("To"), QStringLiteral("orders@brevato.example"));
    headers.Add(QStringLiteral("From"), QStringLiteral("orders@brevato.example"));
    headers.Add(QStringLiteral("Subject"), QStringLiteral("BV V3 Registration"));
    headers.Add(QStringLiteral("Message-Id"), QStringLiteral("id_1-2-2026_3:4:5_orders@brevato.example"));
    headers.Add(QStringLiteral("Content-Type"), QStringLiteral("TEXT/PLAIN charset=US-ASCII"));
    return headers;
}

// Waits until the control has finished what it was asked and delivered its events.
inline bool settle(SmtpControl &control, int ms = 10000)
{
    return QTest::qWaitFor([&] { return !control.Busy(); }, ms);
}
