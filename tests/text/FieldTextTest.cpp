/*
 * Checks the comma-separated field routines through tables of inputs and expected outputs. The
 * quoting routine trims white space and control bytes and doubles inner quotes. The line joiner
 * puts CR LF only between lines. The unquoting routine and field reader remove quoting and report
 * malformed text through a MessageSink. SinkRecord collects those reports, so each case checks
 * both the returned text and the number or wording of the messages. The last test builds a line of
 * 200000 quoted fields and reads the last field and one past it, so the field reader's cost must
 * grow with the line's length.
 */
#include "text/FieldText.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

TEST(FieldText, QuoteTrimsAndDoublesQuotes)
{
    // Leading and trailing spaces, tabs, CR, LF and control bytes below 0x20 are trimmed; an inner
    // quote becomes two; an all-white input gives an empty quoted field.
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
    // An empty list gives an empty string, and empty lines still count, so three separators join
    // four lines.
    EXPECT_EQ(joinLines({}), "");
    EXPECT_EQ(joinLines({"a"}), "a");
    EXPECT_EQ(joinLines({"a", "b"}), "a\r\nb");
    EXPECT_EQ(joinLines({"a", "", "", "b"}), "a\r\n\r\n\r\nb");
}

namespace {

// Collects what the routines would show the user.
struct SinkRecord {
    std::vector<std::string> messages;
    // The lambda captures this, so the record must outlive every call made through the sink.
    MessageSink sink()
    {
        return [this](const std::string &message) { messages.push_back(message); };
    }
};

}

TEST(FieldText, UnquoteRemovesQuotingAndReportsMalformedFields)
{
    struct Case {
        std::string text;
        std::string result;
        std::vector<std::string> messages;
    };
    // Only a quoted run that reaches the end of the trimmed text is silent. Text after the closing
    // quote is dropped and reported, while text before the opening quote is kept.
    const std::vector<Case> cases{
        {"  plain text ", "plain text", {}},
        {"\"a\"\"b\"", "a\"b", {}},
        {"x\"a\"\"b\"", "xa\"b", {}}, // bytes before the opening quote stay
        {"\"a,b\"", "a,b", {}},
        {"\"\"", "", {}},
        {"\"open end", "open end", {"Missing double quote at end of string: \"\"open end\"."}},
        {"a\"\"b", "a", {"Double quoted string do not cover the whole string: \"a\"\"b\"."}},
        {" \"ab\"cd ", "ab", {"Double quoted string do not cover the whole string: \"\"ab\"cd\"."}},
        {"", "", {}},
    };
    for (const Case &c : cases) {
        SinkRecord record;
        EXPECT_EQ(fldUnquoteStr(c.text, record.sink()), c.result) << c.text;
        EXPECT_EQ(record.messages, c.messages) << c.text;
    }
}

TEST(FieldText, UnquoteWithoutSinkStillReturnsTheText)
{
    // A null sink only silences the report; the closing quote is still treated as missing.
    EXPECT_EQ(fldUnquoteStr("\"open", nullptr), "open");
}

TEST(FieldText, GetFieldReadsCommaSeparatedFields)
{
    struct Case {
        std::string line;
        int n;
        std::string field;
        std::size_t messageCount;
    };
    // Fields are counted from 1, so 0, negative numbers and numbers past the last field give an
    // empty string without a message. A comma inside quotes does not split a field.
    const std::vector<Case> cases{
        {"Arial,10,,0", 1, "Arial", 0},
        {"Arial,10,,0", 2, "10", 0},
        {"Arial,10,,0", 3, "", 0},
        {"Arial,10,,0", 4, "0", 0},
        {"Arial,10,,0", 5, "", 0},
        {"Arial,10,,0", 0, "", 0},
        {"Arial,10,,0", -1, "", 0},
        {" a , \"b,c\" , d ", 2, "b,c", 0},
        {" a , \"b,c\" , d ", 3, "d", 0},
        {"a,\"say \"\"hi\"\"\",z", 2, "say \"hi\"", 0},
        {"a,b,\"open", 3, "", 0}, // last field left inside quotes: empty, silent
        {"\"open,all along", 1, "open,all along", 1}, // whole line, missing-quote message
        {"  no commas here ", 1, "no commas here", 0},
        {"  no commas here ", 2, "", 0},
        {",x", 1, "", 0}, // a line that begins with a comma has an empty first field
        {",x", 2, "x", 0},
        {"", 1, "", 0},
    };
    for (const Case &c : cases) {
        SinkRecord record;
        EXPECT_EQ(fldGetField(c.line, c.n, record.sink()), c.field) << c.line << " field " << c.n;
        EXPECT_EQ(record.messages.size(), c.messageCount) << c.line << " field " << c.n;
    }
}

TEST(FieldText, GetFieldOfAMegabyteLineIsLinear)
{
    std::string line;
    // Each piece is one quoted field, "x,""y", followed by a comma, so the line holds 200000
    // fields and ends in a comma.
    for (int i = 0; i < 200000; ++i)
        line += "\"x,\"\"y\",";
    SinkRecord record;
    EXPECT_EQ(fldGetField(line, 200000, record.sink()), "x,\"y");
    // The trailing comma makes field 200001 exist and be empty.
    EXPECT_EQ(fldGetField(line, 200001, record.sink()), "");
    EXPECT_TRUE(record.messages.empty());
}
