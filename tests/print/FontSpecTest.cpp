/*
 * Checks fldStrToFont, which reads a "face,size,styles,colour" text into a PageFont and reports
 * problems through an optional message sink. Each result starts from a font unlike the expected
 * one, so every field, cleared style flags included, must be written by the parse. A bad colour or
 * a zero size resets the whole font to plain 10-point Arial. A size that is not an integer falls
 * back to 10 on its own, and an empty face keeps the face already there.
 */
#include "print/FontSpec.h"

#include <gtest/gtest.h>

#include <ostream>

#include <string>
#include <vector>

// Readable failures.
void PrintTo(const PageFont &f, std::ostream *os)
{
    *os << f.face << ' ' << f.pointSize << "pt" << (f.bold ? " B" : "") << (f.italic ? " I" : "")
        << (f.underline ? " U" : "") << (f.strikeOut ? " S" : "") << " colour " << f.colour;
}

namespace {

// Fields are in aggregate order: face, size, bold, italic, underline, strike-out, colour.
PageFont font(std::string face, int size, bool bold, bool italic, bool underline, bool strikeOut, int colour)
{
    return PageFont{std::move(face), size, bold, italic, underline, strikeOut, colour};
}

}

TEST(FontSpec, ThePageFontsReadAsTheirTextsSay)
{
    const std::vector<std::pair<std::string_view, PageFont>> cases{
        {FontSpecPlain, font("Arial", 10, false, false, false, false, 0)},
        {FontSpecBold, font("Arial", 10, true, false, false, false, 0)},
        {FontSpecLarge, font("Arial", 14, true, false, false, false, 0)},
        {FontSpecHeading, font("Arial", 10, true, true, false, false, 0)},
    };
    // The texts themselves, as listed.
    EXPECT_EQ(FontSpecPlain, "Arial,10,,0");
    EXPECT_EQ(FontSpecBold, "Arial,10,B,0");
    EXPECT_EQ(FontSpecLarge, "Arial,14,B,0");
    EXPECT_EQ(FontSpecHeading, "Arial,10,BI,0");
    for (const auto &[fontSpec, expected] : cases) {
        // Underline, strike-out and colour 255 are set, so a parse that left any field alone would
        // show in the comparison.
        PageFont result = font("Courier", 30, false, false, true, true, 255);
        fldStrToFont(fontSpec, &result, nullptr);
        EXPECT_EQ(result, expected) << fontSpec;
    }
}

TEST(FontSpec, FieldsThatAreNotNumbers)
{
    struct Case {
        std::string fontSpec;
        PageFont expected;
    };
    const PageFont fallback = font("Arial", 10, false, false, false, false, 0);
    // Only the upper-case letters B, I, U and S set styles, and other bytes in that field are
    // skipped. A quoted face may hold a comma, and a negative colour inside the range is kept as
    // given.
    const std::vector<Case> cases{
        {"Arial,10,B,", fallback}, // colour missing: whole font reset
        {"Times,12,BI,blue", fallback}, // colour not a number
        {"Times,big,BU,255", font("Times", 10, true, false, true, false, 255)}, // size not a number: 10
        {"Times,12,bius,0", font("Times", 12, false, false, false, false, 0)}, // lower case is no style
        {"Times,12,xSxBx,0", font("Times", 12, true, false, false, true, 0)},
        {",12,I,0", font("Courier", 12, false, true, false, false, 0)}, // empty face keeps the face
        {"Times,0,B,0", fallback}, // no font has 0 points
        {"Times,99999999999999999999,B,0", font("Times", 10, true, false, false, false, 0)}, // no integer: 10
        {"Times,12,B,99999999999", fallback}, // colour beyond the colour range
        {"\"Times, Roman\",12,,-16777201", font("Times, Roman", 12, false, false, false, false, -16777201)},
    };
    for (const Case &c : cases) {
        PageFont result = font("Courier", 30, false, false, false, false, 7);
        fldStrToFont(c.fontSpec, &result, nullptr);
        EXPECT_EQ(result, c.expected) << c.fontSpec;
    }
}

TEST(FontSpec, MissingFontAndMalformedQuotesAreReported)
{
    std::vector<std::string> messages;
    // The sink collects every message so that the exact wording can be compared.
    const MessageSink sink = [&messages](const std::string &m) { messages.push_back(m); };

    // A null font pointer produces exactly this one message.
    fldStrToFont(FontSpecPlain, nullptr, sink);
    EXPECT_EQ(messages, std::vector<std::string>{"Error:fldStrToFont: font object is Nil"});

    messages.clear();
    PageFont result;
    // Text after the closing quote is reported, and the quoted part is still taken as the face.
    fldStrToFont("\"Arial\"x,10,,0", &result, sink);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], "Double quoted string do not cover the whole string: \"\"Arial\"x\".");
    EXPECT_EQ(result.face, "Arial");
}
