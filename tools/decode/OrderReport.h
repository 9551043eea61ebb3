#pragma once

#include "decode/OrderDecoder.h"

#include <string>
#include <string_view>

namespace decode {

// True when the bytes are well-formed UTF-8 (no overlong forms, no surrogates).
bool isValidUtf8(std::string_view bytes);

// The bytes read as Windows-1252, written as UTF-8. The five unassigned codes map to
// the control characters of the same number, as Windows maps them.
std::string windows1252ToUtf8(std::string_view bytes);

// The order as labelled lines for a person, or as one JSON object, both in UTF-8.
// A record that is not UTF-8 came from a single-byte code page and is read as
// Windows-1252. Control characters other than line breaks and tabs are shown as
// escapes, so that no order can drive the seller's terminal.
std::string formatOrderText(const DecodedOrder &order);
std::string formatOrderJson(const DecodedOrder &order);

}
