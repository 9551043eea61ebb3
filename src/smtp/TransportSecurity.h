#pragma once

#include <optional>
#include <string_view>

namespace smtp {

// How the connection to the relay is protected. The order carries a card number, so
// anything but Off and Opportunistic refuses to send it where it could be read.
enum class TransportSecurity {
    StartTls, // STARTTLS must be offered and must succeed, with a certificate valid for the relay
    Implicit, // TLS from the first byte (RFC 8314, usually port 465)
    Opportunistic, // STARTTLS when offered, clear text otherwise: for a relay on a trusted network
    Off, // never TLS: for loopback test relays only
};

// Whether the mode refuses to send anything without TLS.
constexpr bool requiresTls(TransportSecurity security)
{
    return security == TransportSecurity::StartTls || security == TransportSecurity::Implicit;
}

// The mode for its build-option name ("starttls", "implicit", "opportunistic", "off").
constexpr std::optional<TransportSecurity> transportSecurityFromName(std::string_view name)
{
    if (name == "starttls")
        return TransportSecurity::StartTls;
    if (name == "implicit")
        return TransportSecurity::Implicit;
    if (name == "opportunistic")
        return TransportSecurity::Opportunistic;
    if (name == "off")
        return TransportSecurity::Off;
    return std::nullopt;
}

}
