#pragma once

#include "decode/MessageTexts.h"

#include <cstddef>

using GMimeMessage = struct _GMimeMessage;

namespace decode {

// The texts in which a parsed message can carry an order, best first: every text/plain
// part (or other text part but HTML) in the order they stand, those inside forwarded
// messages included, each decoded from its transfer encoding and charset into UTF-8
// and, when format=flowed, unflowed; then every text/html part reduced to its text. A text part whose encoded content
// is larger than partLimit bytes is left out, so that no message can take the memory. Message-Id and Date come from the
// outer message's headers, white space made single.
MessageTexts textsOfMessage(GMimeMessage *message, std::size_t partLimit);

// Initialises GMime once per process; every reader calls it before parsing.
void initialiseMime();

}
