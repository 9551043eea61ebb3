/*
 * Tests the armour encoding. myChr turns a 6-bit value into a printable character. armourGroups
 * turns each three bytes into four such characters. armourLines cuts text into 45-byte pieces and
 * writes each as one line, led by a character that gives the piece's byte count. encodeToLines
 * enciphers with a substitution table before armouring. A reference encoder, written straight from
 * the group definition, is checked against both armour functions for every length from 0 to 200.
 */
#include "crypto/Armour.h"
#include "CipherOracle.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

using namespace std::string_literals;

TEST(Armour, AlphabetMapsZeroToBackQuote)
{
    // Zero maps to the back quote and 1..63 to 32 plus the value (1 is '!' 33, 32 is '@' 64, 63 is
    // '_' 95), so no output character is a space.
    EXPECT_EQ(crypto::myChr(0), '`');
    EXPECT_EQ(crypto::myChr(1), '!');
    EXPECT_EQ(crypto::myChr(32), '@');
    EXPECT_EQ(crypto::myChr(63), '_');
}

TEST(Armour, LinesOfKnownTexts)
{
    // For example "abc" is 0x61 0x62 0x63, whose 6-bit values 24, 22, 9, 35 give "86)C"; the
    // leading '#' is 32 plus the 3 bytes. "A" is padded with two spaces, giving "02`@" after '!'.
    const std::vector<std::pair<std::string, std::vector<std::string>>> cases{
        {"abc", {"#86)C"}},
        {"A", {"!02`@"}},
        {"\0\0\0"s, {"#````"}},
        {"xxx" + std::string(42, 'x'), {"M>'AX>'AX>'AX>'AX>'AX>'AX>'AX>'AX>'AX>'AX>'AX>'AX>'AX>'AX>'AX"}},
        {std::string(46, 'x'), {"M>'AX>'AX>'AX>'AX>'AX>'AX>'AX>'AX>'AX>'AX>'AX>'AX>'AX>'AX>'AX", "!>\"`@"}},
    };
    for (const auto &[text, expected] : cases) {
        std::vector<std::string> lines;
        // armourLines replaces the list's contents rather than adding to them.
        crypto::armourLines(lines, text);
        EXPECT_EQ(lines, expected);
    }
    // armourGroups writes only the groups, with no length character.
    EXPECT_EQ(crypto::armourGroups("xxx"), ">'AX");
    EXPECT_EQ(crypto::armourGroups(""), "");
    // The tail is padded with spaces, so "ab" and "ab " encode alike; only a line's length
    // character tells how many bytes it carries.
    EXPECT_EQ(crypto::armourGroups("ab"), crypto::armourGroups("ab "));
}

TEST(Armour, LineLengthsFollowTheByteCount)
{
    // A full line is 1 length character plus 15 groups of 4, which is 61. For 100 bytes the last
    // line holds 10 bytes, padded to 12, so it has 4 groups and 17 characters.
    const std::vector<std::pair<std::size_t, std::vector<std::size_t>>> cases{
        {1, {5}},      {2, {5}},       {3, {5}},
        {4, {9}},      {44, {61}},     {45, {61}},
        {46, {61, 5}}, {90, {61, 61}}, {100, {61, 61, 17}},
    };
    for (const auto &[size, lengths] : cases) {
        std::vector<std::string> lines;
        crypto::armourLines(lines, std::string(size, '\xF0'));
        ASSERT_EQ(lines.size(), lengths.size()) << size;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            EXPECT_EQ(lines[i].size(), lengths[i]) << size;
            // Every line but the last carries 45 bytes. The last carries the remainder, e.g. 100 -
            // 45*2 = 10, led by 32+10.
            const std::size_t carried = i + 1 < lines.size() ? 45 : size - 45 * i;
            EXPECT_EQ(lines[i][0], static_cast<char>(32 + carried)) << size;
        }
    }
}

// The groups written one character at a time, straight from their definition.
std::string referenceGroups(std::string text)
{
    // This adds 0 spaces when the length is a multiple of three, otherwise 1 or 2; e.g. a length
    // of 4 gets 2.
    text.append((3 - text.size() % 3) % 3, ' ');
    std::string out;
    for (std::size_t i = 0; i < text.size(); i += 3) {
        const auto b0 = static_cast<unsigned char>(text[i]);
        const auto b1 = static_cast<unsigned char>(text[i + 1]);
        const auto b2 = static_cast<unsigned char>(text[i + 2]);
        // The 24 bits of the three bytes are split into four 6-bit values, highest first.
        for (const int value : {b0 >> 2, ((b0 & 3) << 4) | (b1 >> 4), ((b1 & 15) << 2) | (b2 >> 6), b2 & 63})
            out += crypto::myChr(value);
    }
    return out;
}

TEST(Armour, EveryLengthAndByteMatchesTheGroupDefinition)
{
    std::string text;
    // A fixed linear congruential step at the end of each round adds one repeatable byte, taken
    // from the top of the state, so the text grows by one byte for each length tested.
    std::uint32_t state = 1;
    for (std::size_t length = 0; length <= 200; ++length) {
        ASSERT_EQ(crypto::armourGroups(text), referenceGroups(text)) << length;
        std::vector<std::string> lines;
        crypto::armourLines(lines, text);
        std::string joined;
        // substr(1) drops each line's length character, leaving only its groups.
        for (const std::string &line : lines)
            joined += line.substr(1);
        std::string expected;
        // Padding happens per line, so the expected text is built from 45-byte pieces armoured one
        // by one.
        for (std::size_t pos = 0; pos < text.size(); pos += 45)
            expected += referenceGroups(text.substr(pos, 45));
        ASSERT_EQ(joined, expected) << length;
        state = state * 1103515245u + 12345u;
        text.push_back(static_cast<char>(state >> 24));
    }
}

TEST(Armour, EmptyTextClearsTheList)
{
    std::vector<std::string> lines{"old", "lines"};
    // An empty text must leave an empty list, not the old entries.
    crypto::armourLines(lines, "");
    EXPECT_TRUE(lines.empty());

    lines = {"a", "b", "c", "d"};
    crypto::armourLines(lines, "abc");
    EXPECT_EQ(lines, std::vector<std::string>{"#86)C"});
}

TEST(Armour, NoLineHoldsASpaceWhateverTheBytes)
{
    std::string all;
    // In 768 bytes, byte b of round r sits at position (r + b) mod 3, so each value lands in all
    // three places of a group.
    for (int round = 0; round < 3; ++round)
        for (int b = 0; b < 256; ++b)
            all.push_back(static_cast<char>(b));
    std::vector<std::string> lines;
    crypto::armourLines(lines, all);
    for (const std::string &line : lines)
        for (const char c : line) {
            // The range '!' to '`' also covers the length characters, 33 to 77.
            EXPECT_GE(c, 33) << line;
            EXPECT_LE(c, 96) << line;
        }
}

TEST(EncodeToLines, ArmoursTheEncipheredTextOneByteLonger)
{
    crypto::SubstTable table{};
    crypto::makeSubstTable(table, 918273);

    std::vector<std::string> lines{"stale"};
    // 44 bytes plus the one byte the encipherment adds make exactly 45, so one full 61-character
    // line.
    crypto::encodeToLines(lines, std::string(44, 'q'), table);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].size(), 61u);

    // This 45-byte text holds commas, quotes, CR LF and NULs; enciphered it becomes 46 bytes, so
    // the second line carries one byte: '!' plus one group.
    const std::string text = "a,\"b\"\r\n" + std::string(38, '\0');
    ASSERT_EQ(text.size(), 45u);
    crypto::encodeToLines(lines, text, table);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1][0], '!');
    EXPECT_EQ(lines[1].size(), 5u);
}
