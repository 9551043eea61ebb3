#pragma once

#include "decode/MessageTexts.h"

#include <cstddef>
#include <optional>
#include <string_view>

namespace decode {

// The texts of a message in the shapes nearly every order comes in, read straight from
// its bytes: one text part, or a multipart/alternative or /mixed of text parts alone
// (plain and HTML). GMime builds an object for every header, parameter and part, which
// for a small message costs many times the reading. The result is what textsOfMessage
// gives for the same bytes, the raw text not included. Nothing for any other shape
// (nested parts, message/*, non-text parts, a header block or boundary it does not read
// plainly, encoded words, a charset that needs converting, a part over partLimit):
// GMime reads those.
std::optional<MessageTexts> textsOfPlainMessage(std::string_view bytes, std::size_t partLimit);

}
