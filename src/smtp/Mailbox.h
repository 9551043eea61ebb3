#pragma once

#include <string>
#include <string_view>

namespace smtp {

// True when the text is a mailbox as RFC 5321 §4.1.2 writes it in a command:
// Local-part "@" ( Domain / address-literal ), within the §4.5.3.1 size limits.
bool isValidMailbox(std::string_view address);

// The address of a From or To header value: what stands between "<" and ">" when the
// value has a display name ("Jo <jo@example.org>"), otherwise the value trimmed.
std::string envelopeAddress(std::string_view headerValue);

}
