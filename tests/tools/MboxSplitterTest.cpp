// The mbox splitter on its own: where messages start and end, in both escaping styles.
#include "decode/MboxSplitter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Runs splitMbox over an in-memory string and returns every span in the order the sink receives
// it. The reader callback copies up to size bytes from the requested offset, so the splitter can
// ask for any byte range.
std::vector<decode::MboxSpan> spansOf(const std::string &box)
{
    std::vector<decode::MboxSpan> spans;
    decode::splitMbox(
        [&](std::uint64_t offset, char *buffer, std::size_t size) -> std::size_t {
            // Once the offset reaches the end of the string, the reader gives back zero bytes.
            if (offset >= box.size())
                return 0;
            // The copy is clamped to what is left. For example, with a 10-byte box, offset 8 and
            // size 4096, it copies 2 bytes.
            const std::size_t n = std::min<std::size_t>(size, box.size() - offset);
            std::memcpy(buffer, box.data() + offset, n);
            return n;
        },
        [&](const decode::MboxSpan &span) { spans.push_back(span); });
    return spans;
}

// There are three candidate separators. The prose "From" lines inside the first message are not
// split off. The second separator is followed by a line that is not a header, so its span only
// reports a failure. The third separator uses CRLF line ends.
TEST(MboxSplitter, SeparatorsNeedTheShapeOfOneAndAMessageAfterThem)
{
    const std::string first = "From: a@x\n\nFrom what I saw, all is well.\n\nFrom me Sat Dec 12 21:10:00 2026, Ann\n";
    const std::string box = "From a@x Sat Dec 12 21:10:00 2026\n" + first
                            + "\nFrom b@x  Sun Dec 13 08:00 2026\nnot a header\n\n"
                              "From c@x Mon Dec 14 09:00:00 2026\r\nSubject: c\r\n\r\nthird\r\n";
    const std::vector<decode::MboxSpan> spans = spansOf(box);
    ASSERT_EQ(spans.size(), 3u);
    EXPECT_EQ(spans[0].index, 1u);
    // begin and end are byte offsets into box. The span leaves out its own separator line but
    // keeps the blank line that stands before the next separator.
    EXPECT_EQ(box.substr(spans[0].begin, spans[0].end - spans[0].begin), first + "\n");
    EXPECT_EQ(spans[1].index, 2u);
    EXPECT_NE(spans[1].failure.find("no message follows"), std::string::npos);
    EXPECT_EQ(spans[2].index, 3u);
    EXPECT_TRUE(spans[2].failure.empty());
    // The CRLF separator line is cut off whole, including its "\r", so the span starts at the
    // first header.
    EXPECT_EQ(box.substr(spans[2].begin, spans[2].end - spans[2].begin), "Subject: c\r\n\r\nthird\r\n");
}

TEST(MboxSplitter, CommonDateFormsSeparateWithOrWithoutABlankLineBefore)
{
    // Each row gives an input box, the exact bytes expected for each span, and a piece of text the
    // first span's note must contain.
    const struct {
        const char *name;
        std::string box;
        std::vector<std::string> messages; // the bytes of each span
        std::string note; // of the first span
    } rows[]{
        {"RFC 5322 dates",
         "From a@x Sat, 12 Dec 2026 21:10:00 +0000\nSubject: a\n\none\n\n"
         "From b@x Sun, 13 Dec 2026 08:00:00 -0500\nSubject: b\n\ntwo\n",
         {"Subject: a\n\none\n\n", "Subject: b\n\ntwo\n"},
         ""},
        {"ISO 8601 dates",
         "From a@x 2026-12-12T21:10:00Z\nSubject: a\n\none\n\nFrom b@x 2026-12-13 08:00:00\nSubject: b\n\ntwo\n",
         {"Subject: a\n\none\n\n", "Subject: b\n\ntwo\n"},
         ""},
        {"asctime with a zone",
         "From a@x Sat Dec 12 21:10:00 2026\nSubject: a\n\none\n\nFrom b@x Sun Dec 13 08:00:00 UTC 2026\nSubject: "
         "b\n\ntwo\n",
         {"Subject: a\n\none\n\n", "Subject: b\n\ntwo\n"},
         ""},
        {"no blank line before the separator",
         "From a@x Sat, 12 Dec 2026 21:10:00 +0000\nSubject: a\n\none\nFrom b@x Sun, 13 Dec 2026 08:00:00 "
         "+0000\nSubject: b\n\ntwo\n",
         {"Subject: a\n\none\n", "Subject: b\n\ntwo\n"},
         ""},
        {"no blank line, and no header after: one message, with a note",
         "From a@x Sat, 12 Dec 2026 21:10:00 +0000\nSubject: a\n\none\nFrom b@x Sun, 13 Dec 2026 08:00:00 "
         "+0000\nsaid Bob\n",
         {"Subject: a\n\none\nFrom b@x Sun, 13 Dec 2026 08:00:00 +0000\nsaid Bob\n"},
         "read as part of the message"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        const std::vector<decode::MboxSpan> spans = spansOf(row.box);
        std::vector<std::string> messages;
        for (const decode::MboxSpan &span : spans) {
            // Every row here is expected to split cleanly, so no span may carry a failure.
            EXPECT_EQ(span.failure, "");
            messages.push_back(row.box.substr(span.begin, span.end - span.begin));
        }
        EXPECT_EQ(messages, row.messages);
        ASSERT_FALSE(spans.empty());
        // A note is either present or absent exactly as the row says. This line covers the empty
        // case, because the find on the next line always succeeds for an empty expected note.
        EXPECT_EQ(spans.front().note.empty(), row.note.empty()) << spans.front().note;
        EXPECT_NE(spans.front().note.find(row.note), std::string::npos);
    }
}

// The body is one line of 1 MiB of 'x'. It appears once as an ordinary line and once after "From
// ", where it is too long for any read buffer. Neither line may start a message.
TEST(MboxSplitter, ALineLongerThanAnyBufferIsPartOfItsMessage)
{
    const std::string body = std::string(1 << 20, 'x') + "\n";
    const std::string box = "From a Sat Dec 12 21:10:00 2026\nSubject: a\n\n" + body + "\nFrom " + body
                            + "\nFrom b Sat Dec 12 21:10:00 2026\nSubject: b\n\nb\n";
    const std::vector<decode::MboxSpan> spans = spansOf(box);
    ASSERT_EQ(spans.size(), 2u);
    // The span holds 12 bytes for "Subject: a\n\n", then the body, its "\n", 5 bytes for "From ",
    // the body again and the blank line. That is 12 + 1048577 + 1 + 5 + 1048577 + 1 = 2097173
    // bytes.
    EXPECT_EQ(spans[0].end - spans[0].begin, 12 + body.size() + 1 + 5 + body.size() + 1);
    EXPECT_EQ(spans[1].index, 2u);
}

TEST(MboxSplitter, UnescapingTakesOneQuoteMarkOffFromLinesOnly)
{
    // Only a line that starts with one or more '>' followed by "From " loses a single '>'. The
    // cases that stay as they are: ">Fromage" (no space after From), "> From c" (space before
    // From) and "x >From d" (not at the start of a line).
    EXPECT_EQ(decode::unescapeMboxMessage(">From a\n>>From b\n> From c\n>Fromage\nx >From d\n"),
              "From a\n>From b\n> From c\n>Fromage\nx >From d\n");
    // A separator may have a two-space day, a comma after the weekday and minutes without seconds.
    // Prose with a date in it is rejected, and so is a line with no year.
    EXPECT_TRUE(decode::isMboxSeparator("From MAILER-DAEMON Fri Jul  8 12:08:34 2011"));
    EXPECT_TRUE(decode::isMboxSeparator("From a@x Sat, Dec 12 21:10 2026"));
    EXPECT_FALSE(decode::isMboxSeparator("From what I saw on Dec 12 at 10:30, in 2026"));
    EXPECT_FALSE(decode::isMboxSeparator("From a@x Sat Dec 12 21:10:00"));
}

}
