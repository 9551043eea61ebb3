#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace crypto {

// The digits of a card number as typed, or nothing when the number is refused.
// Characters below '0' (read as signed bytes: blanks, punctuation, every byte of
// 128 or more) are dropped; what is left must be 9 to 16 decimal digits.
// Never holds more than 16 kept characters, whatever the length of the text.
std::optional<std::string> cardNumberDigits(std::string_view typed);

}
