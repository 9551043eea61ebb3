#pragma once

#include "BuildConfig.h"
#include "smtp/SmtpTimeouts.h"

#include <QList>
#include <QSslCertificate>
#include <QString>

// What the e-mail window sends to and through: the seller's fixed values unless a
// test points the window at a relay of its own.
struct EmailSettings {
    QString orderAddress = QString::fromUtf8(BuildConfig::OrderAddress);
    QString senderAddress = QString::fromUtf8(BuildConfig::OrderAddress);
    QString relayHost = QString::fromUtf8(BuildConfig::RelayHost);
    int relayPort = BuildConfig::RelayPort;
    SmtpTimeouts timeouts;
    // Certificate authorities trusted besides the system's; empty in the program.
    QList<QSslCertificate> extraCaCertificates;
};
