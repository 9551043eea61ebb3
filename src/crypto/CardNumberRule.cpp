/*
 * Pulls the digits out of a typed card number, skipping separators such as spaces and dashes, and
 * accepts 9 to 16 digits.
 */
#include "CardNumberRule.h"

namespace crypto {

std::optional<std::string> cardNumberDigits(std::string_view typed)
{
    constexpr std::size_t minDigits = 9;
    constexpr std::size_t maxDigits = 16;

    std::string kept;
    kept.reserve(maxDigits);
    for (const char c : typed) {
        // Anything below '0' is skipped, including bytes above 127, which read as negative; a
        // letter rejects the whole number.
        if (static_cast<signed char>(c) < '0')
            continue;
        if (kept.size() == maxDigits || c > '9')
            return std::nullopt;
        kept.push_back(c);
    }
    if (kept.size() < minDigits)
        return std::nullopt;
    return kept;
}

}
