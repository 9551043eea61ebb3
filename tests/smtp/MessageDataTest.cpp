// The DATA content of a message: header order, Date, line ends, dot-stuffing, limits.
#include "smtp/MessageData.h"

#include <gtest/gtest.h>

using smtp::buildMessageData;
using smtp::HeaderField;

namespace {
// Five header fields are given in the order they must appear on the wire; none of them is a Date.
const std::vector<HeaderField> fiveHeaders = {
    {"To", "orders@brevato.example"},
    {"From", "orders@brevato.example"},
    {"Subject", "BV V3 Registration"},
    {"Message-Id", "Brevato V3 Registration Form_3-7-1999_9:5:2_orders@brevato.example"},
    {"Content-Type", "TEXT/PLAIN charset=US-ASCII"},
};
// The builder adds this Date only when the given headers have none.
const char *date = "Sun, 07 Mar 1999 09:05:02 +0100";
}

TEST(MessageData, HeadersInOrderThenDateThenBody)
{
    const smtp::MessageData m = buildMessageData(fiveHeaders, "line one\r\nline two", date);
    ASSERT_EQ(m.error, "");
    // The Date goes after every given header and is followed by a blank line. The body ends with
    // its own CRLF, then the lone "." that ends DATA.
    EXPECT_EQ(m.bytes, "To: orders@brevato.example\r\n"
                       "From: orders@brevato.example\r\n"
                       "Subject: BV V3 Registration\r\n"
                       "Message-Id: Brevato V3 Registration Form_3-7-1999_9:5:2_orders@brevato.example\r\n"
                       "Content-Type: TEXT/PLAIN charset=US-ASCII\r\n"
                       "Date: Sun, 07 Mar 1999 09:05:02 +0100\r\n"
                       "\r\n"
                       "line one\r\nline two\r\n.\r\n");
}

TEST(MessageData, GivenDateIsKeptAndNotAddedTwice)
{
    // The header named "date" in lower case still counts as a Date, so the given date is not added
    // and the field keeps its name and value as given.
    const smtp::MessageData m = buildMessageData({{"date", "Mon, 1 Jan 2024 00:00:00 +0000"}}, "x", date);
    EXPECT_EQ(m.bytes, "date: Mon, 1 Jan 2024 00:00:00 +0000\r\n\r\nx\r\n.\r\n");
}

TEST(MessageData, LineEndsBecomeCrLfAndDotsAreDoubled)
{
    struct Case {
        std::string body;
        std::string wire;
    };
    // Each of bare LF, bare CR and CRLF becomes one CRLF. A final line end is not doubled
    // ("a\n\nb\n" ends in a single CRLF), an empty body adds no line, and a line starting with a
    // dot gets one more dot.
    const Case cases[] = {
        {"", ""},
        {"a", "a\r\n"},
        {"a\nb", "a\r\nb\r\n"},
        {"a\rb", "a\r\nb\r\n"},
        {"a\r\n\r\nb", "a\r\n\r\nb\r\n"},
        {"a\n\nb\n", "a\r\n\r\nb\r\n"},
        {".", "..\r\n"},
        {".hidden\r\n..two\r\nmid.dot\r\n.", "..hidden\r\n...two\r\nmid.dot\r\n..\r\n"},
        {"a\r\n.\r\nb", "a\r\n..\r\nb\r\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.body);
        const smtp::MessageData m = buildMessageData({}, c.body, date);
        const std::string prefix = std::string("Date: ") + date + "\r\n\r\n";
        EXPECT_EQ(m.bytes, prefix + c.wire + ".\r\n");
    }
}

TEST(MessageData, OverlongLinesAndBrokenHeadersAreRefused)
{
    const std::string longLine(999, 'A');
    const smtp::MessageData tooLong = buildMessageData(fiveHeaders, "ok\r\n" + longLine, date);
    EXPECT_EQ(tooLong.bytes, "");
    EXPECT_EQ(tooLong.error, "Line 2 of the message is 999 characters long; mail allows at most 998.");

    EXPECT_EQ(buildMessageData(fiveHeaders, std::string(998, 'A'), date).error, "");

    // A CRLF inside a value, and a space in a field name, are each refused instead of written out.
    const smtp::MessageData injected = buildMessageData({{"Subject", "hi\r\nBcc: x@y.example"}}, "", date);
    EXPECT_NE(injected.error, "");
    EXPECT_EQ(injected.bytes, "");
    EXPECT_NE(buildMessageData({{"Bad Name", "x"}}, "", date).error, "");
}
