#pragma once

#include "decode/MessageTexts.h"

#include <cstddef>
#include <optional>
#include <string_view>

namespace decode {

// The texts of a message of one text part (the shape nearly every order comes in), read
// straight from its bytes: GMime builds an object for every header, parameter and part,
// which for a small message costs many times the reading. The result is what
// textsOfMessage gives for the same bytes, the raw text not included. Nothing for any
// other shape (multipart, message/*, non-text, a header block it does not read plainly,
// encoded words, a charset that needs converting, a part over partLimit): GMime reads
// those.
std::optional<MessageTexts> textsOfSinglePartMessage(std::string_view bytes, std::size_t partLimit);

}
