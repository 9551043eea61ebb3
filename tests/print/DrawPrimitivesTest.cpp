/*
 * Checks the page-drawing helpers against FakeCanvas, where each byte is one unit wide and a text
 * line is as high as its font's point size, so every expected position can be worked out by hand.
 * wrapText is exercised most: word breaks, typed CR LF breaks, other white space, overlong words,
 * huge input and a line limit. The other tests place aligned text, rules, label and value rows, a
 * heading over a wrapped body, and a captioned frame whose corners beginCaptionBox stores and
 * endCaptionBox draws.
 */
#include "FakeCanvas.h"

#include "print/DrawPrimitives.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using Lines = std::vector<std::string>;

namespace {

// Builds a default font that differs only in its point size, which on FakeCanvas is also its line
// height.
PageFont sized(int pointSize)
{
    PageFont font;
    font.pointSize = pointSize;
    return font;
}

// The vector starts with a line of its own, so each expectation also shows that wrapText replaces
// what the vector held rather than appending to it.
Lines wrapped(std::string_view text, int width)
{
    FakeCanvas canvas;
    Lines lines{"left over"};
    wrapText(canvas, lines, text, width);
    return lines;
}

}

TEST(WrapText, BreaksAtWordsAndTypedLineBreaks)
{
    struct Case {
        std::string text;
        int width;
        Lines lines;
    };
    // Worked case: "aaa bbb" is exactly 7 units, so at width 7 it fits, while adding " ccc" would
    // make 11. At width 6 even two words are too wide, so each stands alone. Only CR LF is a typed
    // line break; the other white-space bytes break words like a space.
    const std::vector<Case> cases{
        {"aaa bbb ccc", 7, {"aaa bbb", "ccc"}},
        {"aaa bbb ccc", 6, {"aaa", "bbb", "ccc"}},
        {"aaa\r\nbbb", 20, {"aaa", "bbb"}},
        {"a\nb", 20, {"a b"}}, // a lone LF is an ordinary break
        {"a\rb", 20, {"a b"}}, // so is a lone CR
        {"a\tb", 20, {"a b"}}, // a TAB becomes one space
        {"a\r\n\r\nb", 20, {"a", "b"}}, // blank lines after the first go
        {"\r\nabc", 20, {"", "abc"}}, // the first line stays, blank or not
        {"abc\r\n", 20, {"abc"}},
        {" abc", 20, {"  abc"}}, // n breaks before the first word give n + 1 spaces
        {"a  b", 20, {"a  b"}}, // n breaks between words give n spaces
        {"a\r\n b", 20, {"a", "  b"}},
        {"elevenchars xx", 5, {"elevenchars", "xx"}}, // a wide word stands alone, unsplit
        {"", 5, {""}},
        {"   ", 5, {""}},
        {"aa bb", 5, {"aa bb"}}, // a line may be exactly as wide as the maximum
        {" aa bb", 5, {"  aa", "bb"}}, // leading spaces count in the width
        {"a\r\n\r\n\r\n", 20, {"a"}},
        {"a\x0b\x0c"
         "b",
         20,
         {"a  b"}}, // VT and FF break too
        {"\xC3\xA9t\xC3\xA9 x", 5, {"\xC3\xA9t\xC3\xA9", "x"}}, // bytes of 128 and more are word bytes
        {"a\x01"
         "b c",
         20,
         {"a\x01"
          "b c"}}, // other control bytes as well
        // A typed line break after a word that had to start a new line ends that line too.
        {"aaaa bb\r\ncc", 5, {"aaaa", "bb", "cc"}},
    };
    // The text and width go into the failure message, since all the cases share one test.
    for (const Case &c : cases)
        EXPECT_EQ(wrapped(c.text, c.width), c.lines) << '"' << c.text << "\" at " << c.width;
}

TEST(WrapText, WordsOfAnyLengthStayWhole)
{
    const std::string longWord(5000, 'w');
    // Width 10 is far below 5000, yet the word comes out as one line, and its neighbours go to
    // lines of their own.
    EXPECT_EQ(wrapped("a " + longWord + " b", 10), (Lines{"a", longWord, "b"}));
    const std::string word64(64, 'x');
    EXPECT_EQ(wrapped(word64, 63), Lines{word64});
}

TEST(WrapText, MegabyteOfShortWordsWrapsInLinearTime)
{
    std::string text;
    for (int i = 0; i < 250000; ++i)
        text += "abc ";
    // Twenty "abc" words joined by spaces take 20 * 3 + 19 = 79 units, and a twenty-first would
    // make 83. So 250000 words give 12500 lines of 79, and the trailing space adds no line.
    const Lines lines = wrapped(text, 80);
    ASSERT_EQ(lines.size(), 250000u / 20);
    EXPECT_EQ(lines.front().size(), 79u);
}

TEST(TextOutAligned, PlacesTheTextInItsColumn)
{
    struct Case {
        char code;
        std::string text;
        int left;
    };
    // textOutAligned(canvas, code, x, y, width, text) starts L at x, C at x + (width - w) / 2 and
    // R at x + width - w, and treats the unknown code X as L. For "abcd" (w = 4) that gives 100,
    // 103 and 106; R with 12 units gives 100 + 10 - 12 = 98.
    const std::vector<Case> cases{
        {'L', "abcd", 100},
        {'C', "abcd", 103},
        {'R', "abcd", 106},
        {'X', "abcd", 100},
        {'C', "abc", 103}, // (10 - 3) / 2 truncates to 3
        {'C', std::string(20, 'w'), 95}, // 10 units wider: starts 5 left of x
        {'C', std::string(21, 'w'), 95}, // (10 - 21) / 2 truncates toward zero
        {'R', std::string(12, 'w'), 98},
    };
    for (const Case &c : cases) {
        FakeCanvas canvas;
        textOutAligned(canvas, c.code, 100, 7, 10, c.text);
        ASSERT_EQ(canvas.texts.size(), 1u);
        EXPECT_EQ(canvas.texts[0].x, c.left) << c.code << ' ' << c.text;
        EXPECT_EQ(canvas.texts[0].y, 7);
    }
}

TEST(DrawRule, DrawsWithTheGivenPenWidthAndKeepsIt)
{
    FakeCanvas canvas;
    PagePen pen;
    pen.style = PagePen::Style::Dot;
    // resetPen turns the dotted pen back into a default one, so the only change drawRule can leave
    // on it is its width.
    resetPen(pen);
    EXPECT_EQ(pen, PagePen{});
    // The rule runs 300 units right from (40, 100) in width 2, and the caller's pen keeps that
    // width afterwards.
    drawRule(canvas, 40, 100, pen, 2, 300);
    ASSERT_EQ(canvas.lines.size(), 1u);
    const FakeCanvas::Line &rule = canvas.lines[0];
    EXPECT_EQ((std::vector<int>{rule.x1, rule.y1, rule.x2, rule.y2}), (std::vector<int>{40, 100, 340, 100}));
    EXPECT_EQ(rule.pen.width, 2);
    EXPECT_EQ(pen.width, 2);
}

TEST(DrawLabelValue, RowsAdvanceByTheTallerFontThenByTheValueFont)
{
    struct Case {
        int labelSize;
        int valueSize;
        std::string value;
        int returned;
        std::size_t valueLines;
    };
    // Worked case: at width 5, "one two" is 7 units, so the value takes three lines. The first row
    // advances by the taller of the two fonts, then each further line by the value size, so 10 +
    // 12 + 10 + 10 = 42. An empty or one-word value still draws one value text.
    const std::vector<Case> cases{
        {12, 10, "one two three", 10 + 12 + 2 * 10, 3}, // three lines at width 5
        {8, 10, "one two three", 10 + 10 + 2 * 10, 3},
        {12, 10, "", 10 + 12, 1},
        {12, 10, "one", 10 + 12, 1},
    };
    for (const Case &c : cases) {
        FakeCanvas canvas;
        const int y = drawLabelValue(canvas, 20, 10, sized(c.labelSize), "Label", 50, sized(c.valueSize), c.value, 5);
        EXPECT_EQ(y, c.returned) << c.value;
        ASSERT_EQ(canvas.texts.size(), 1 + c.valueLines);
        EXPECT_EQ(canvas.texts[0].x, 20);
        EXPECT_EQ(canvas.texts[0].font.pointSize, c.labelSize);
        EXPECT_EQ(canvas.texts[1].x, 75); // x + label column + 5
        EXPECT_EQ(canvas.texts[1].y, 10);
        if (c.valueLines == 3) {
            EXPECT_EQ(canvas.texts[2].y, 10 + std::max(c.labelSize, c.valueSize));
            EXPECT_EQ(canvas.texts[3].y, 10 + std::max(c.labelSize, c.valueSize) + c.valueSize);
        }
        EXPECT_TRUE(canvas.lines.empty());
    }
}

TEST(DrawLabelValue, AValueBeginningWithAHyphenIsALineToSignOn)
{
    // A value starting with a hyphen is not printed. Instead a line runs from x + 150 + 5 = 295 to
    // 295 + 200 - 10 = 485, at y + max(10, 12) = 312, which is also the returned y.
    for (const std::string value : {"--", "-", "-555 123"}) {
        FakeCanvas canvas;
        const int y = drawLabelValue(canvas, 140, 300, sized(10), "Signature", 150, sized(12), value, 200);
        EXPECT_EQ(y, 312) << value;
        ASSERT_EQ(canvas.texts.size(), 1u) << value; // the label only
        ASSERT_EQ(canvas.lines.size(), 1u) << value;
        const FakeCanvas::Line &line = canvas.lines[0];
        EXPECT_EQ((std::vector<int>{line.x1, line.y1, line.x2, line.y2}), (std::vector<int>{295, 312, 485, 312}));
    }
}

TEST(DrawCaptionedText, HeadingThenWrappedBody)
{
    FakeCanvas canvas;
    // The 14-point heading is at y 100, and the 10-point body lines are at 114 and 124. "aaa bbb"
    // fills width 7 exactly, and the returned y is 100 + 14 + 2 * 10 = 134.
    const int y = drawCaptionedText(canvas, 40, 100, sized(14), "Heading", sized(10), "aaa bbb\r\nccc", 7);
    EXPECT_EQ(y, 100 + 14 + 2 * 10);
    ASSERT_EQ(canvas.texts.size(), 3u);
    EXPECT_EQ(canvas.texts[0].text, "Heading");
    EXPECT_EQ(canvas.texts[1].text, "aaa bbb");
    EXPECT_EQ(canvas.texts[1].y, 114);
    EXPECT_EQ(canvas.texts[2].text, "ccc");
    EXPECT_EQ(canvas.texts[2].y, 124);
}

TEST(CaptionBox, FrameAsOneClosedPathWithTheCaptionCentredOnTheTopEdge)
{
    for (const std::string caption : {"Payment Instruction", ""}) {
        FakeCanvas canvas;
        PagePen pen;
        pen.width = 2;
        // beginCaptionBox takes no canvas: it stores left, right and top, which endCaptionBox then
        // uses with the bottom it is given. openCaptionBox reads the stored box back, so the begin
        // call has to come first.
        beginCaptionBox(10, 110, 50);
        endCaptionBox(canvas, pen, 90, caption, sized(11));
        // endCaptionBox leaves the caller's pen at width 1, whatever width it had before.
        EXPECT_EQ(pen.width, 1);
        EXPECT_EQ(openCaptionBox().bottom, 90);
        ASSERT_EQ(canvas.lines.size(), 4u);
        const std::vector<std::vector<int>> expected{
            {10, 50, 110, 50}, {110, 50, 110, 90}, {110, 90, 10, 90}, {10, 90, 10, 50}};
        // The sides run top, right, bottom, left, each starting where the previous one ended, so
        // the frame is one closed path.
        for (std::size_t i = 0; i < 4; ++i) {
            const FakeCanvas::Line &l = canvas.lines[i];
            EXPECT_EQ((std::vector<int>{l.x1, l.y1, l.x2, l.y2}), expected[i]);
            EXPECT_EQ(l.pen.width, 1);
        }
        if (caption.empty()) {
            EXPECT_TRUE(canvas.texts.empty());
        } else {
            ASSERT_EQ(canvas.texts.size(), 1u);
            // The 19-unit caption is centred in the 100-unit width at 10 + 40 = 50, and sits half
            // its 11-point height above the top edge, at 45.
            EXPECT_EQ(canvas.texts[0].x, 10 + (100 - 19) / 2);
            EXPECT_EQ(canvas.texts[0].y, 50 - 11 / 2);
        }
    }
}

TEST(WrapText, AllowedLinesAreTheSameFirstLines)
{
    const std::string text = "\r\none two\r\n\r\nthree four five six seven eight nine ten";
    const Lines all = wrapped(text, 9);
    ASSERT_EQ(all, (Lines{"", "one two", "three", "four five", "six seven", "eight", "nine ten"}));
    // Without a limit the text wraps to seven lines: the leading blank is kept, the inner blank
    // dropped, and "three four" (10 units) is too wide for 9. A limit of n yields exactly the
    // first n of them, and a limit past the count changes nothing.
    for (std::size_t limit = 1; limit <= all.size() + 1; ++limit) {
        FakeCanvas canvas;
        Lines lines;
        wrapText(canvas, lines, text, 9, limit);
        EXPECT_EQ(lines, Lines(all.begin(), all.begin() + std::min(limit, all.size()))) << limit;
    }
}
