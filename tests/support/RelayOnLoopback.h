#pragma once

#include "mail/EmailSettings.h"

#include <QtGlobal>

// The e-mail window's settings for a relay on loopback: the order and its sender at the
// seller's address, and no TLS, which a scripted relay does not speak (a Postfix relay's
// caller chooses its own mode).
inline EmailSettings relayOnLoopback(quint16 port)
{
    EmailSettings settings;
    settings.orderAddress = QStringLiteral("orders@brevato.example");
    settings.senderAddress = settings.orderAddress;
    settings.relayHost = QStringLiteral("127.0.0.1");
    settings.relayPort = port;
    settings.transportSecurity = smtp::TransportSecurity::Off;
    return settings;
}
