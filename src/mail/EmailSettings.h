#pragma once

#include "BuildConfig.h"
#include "smtp/CaCertificates.h"
#include "smtp/SmtpTimeouts.h"
#include "smtp/TransportSecurity.h"

#include <QList>
#include <QSslCertificate>
#include <QString>

static_assert(smtp::transportSecurityFromName(BuildConfig::RelayTls).has_value(),
              "BREVATO_RELAY_TLS must be starttls, implicit, opportunistic or off");

// What the e-mail window sends to and through: the seller's fixed values unless a
// test points the window at a relay of its own.
struct EmailSettings {
    QString orderAddress = QString::fromUtf8(BuildConfig::OrderAddress);
    QString senderAddress = QString::fromUtf8(BuildConfig::OrderAddress);
    QString relayHost = QString::fromUtf8(BuildConfig::RelayHost);
    int relayPort = BuildConfig::RelayPort;
    SmtpTimeouts timeouts;
    smtp::TransportSecurity transportSecurity = *smtp::transportSecurityFromName(BuildConfig::RelayTls);
    // Certificate authorities trusted besides the system's: the seller's own, if built in.
    QList<QSslCertificate> extraCaCertificates = smtp::caCertificatesFromPem(BuildConfig::RelayCaPem);
};
