/*
 * Checks cardNumberDigits. Spaces, '-', '/', '.' and bytes of 128 and above are dropped, and only
 * 9 to 16 remaining digits are accepted. A letter, a ':' or a wrong count gives nullopt.
 */
#include "crypto/CardNumberRule.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

TEST(CardNumberRule, AcceptsNineToSixteenDigitsWhateverTheSeparators)
{
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases{
        {"1234 5678 9012 3456", "1234567890123456"},
        {"1234-5678-9", "123456789"},
        {"123456789012", "123456789012"},
        {"1234567890123456.   ", "1234567890123456"},
        {"12/34.56-78 9", "123456789"},
        {"1234\xC3\xA9"
         "56789",
         "123456789"}, // bytes of 128 and more vanish
        {"1234-5678", std::nullopt},
        {"12345678901234567", std::nullopt},
        {"1234 5678 9012 345X", std::nullopt},
        {"1234 5678 9O12", std::nullopt},
        {"", std::nullopt},
        {std::string(300, '7'), std::nullopt},
        {"123456789:", std::nullopt}, // ':' is kept, and is no digit
    };
    for (const auto &[typed, digits] : cases)
        EXPECT_EQ(crypto::cardNumberDigits(typed), digits) << '"' << typed << '"';
}
