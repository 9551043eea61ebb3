/*
 * Checks two text helpers. fldQuoteStr trims white space and control bytes from both ends, doubles
 * each quote and wraps the result in quotes. joinLines puts CR LF between lines but not after the
 * last one.
 */
#include "print/FieldText.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

TEST(FieldText, QuoteTrimsAndDoublesQuotes)
{
    const std::vector<std::pair<std::string, std::string>> cases{
        {"", "\"\""},
        {" \t\r\n", "\"\""},
        {" x ", "\"x\""},
        {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {"a,b", "\"a,b\""},
        {std::string("\x01z\x1f", 3), "\"z\""},
        {"caf\xC3\xA9", "\"caf\xC3\xA9\""}, // bytes of 128 and more are no white space
    };
    for (const auto &[text, quoted] : cases)
        EXPECT_EQ(fldQuoteStr(text), quoted) << text;
}

TEST(FieldText, JoinLinesPutsCrLfBetweenLinesOnly)
{
    EXPECT_EQ(joinLines({}), "");
    EXPECT_EQ(joinLines({"a"}), "a");
    EXPECT_EQ(joinLines({"a", "b"}), "a\r\nb");
    EXPECT_EQ(joinLines({"a", "", "", "b"}), "a\r\n\r\n\r\nb");
}
