#pragma once

#include "decode/MessageTexts.h"

#include <cstddef>
#include <string>
#include <string_view>

using GMimeMessage = struct _GMimeMessage;

namespace decode {

// The texts in which a parsed message can carry an order, best first: every text/plain
// part (or other text part but HTML) in the order they stand, those inside forwarded
// messages included, each decoded from its transfer encoding and charset into UTF-8
// and, when format=flowed, unflowed; then every text/html part reduced to its text. A text part whose encoded content
// is larger than partLimit bytes is left out, so that no message can take the memory. Message-Id and Date come from the
// outer message's headers, white space made single.
MessageTexts textsOfMessage(GMimeMessage *message, std::size_t partLimit);

// The same for a message held in memory, parsed by GMime; empty texts when it has no
// mail headers.
MessageTexts textsOfMimeBytes(std::string_view bytes, std::size_t partLimit);

// Whether a charset writes ASCII as ASCII, as nearly all do (no charset: US-ASCII): the
// armour is ASCII, so a part in such a charset needs no conversion to be read.
bool charsetWritesAscii(const char *charset);

// A header's value on one line, white space made single, in UTF-8 (read as Windows-1252
// when it is not).
std::string headerValue(const char *value);

// Content in base64 or quoted-printable, decoded by GMime.
std::string decodedContent(std::string_view encoded, int encoding);

// Initialises GMime once per process; every reader calls it before parsing.
void initialiseMime();

}
