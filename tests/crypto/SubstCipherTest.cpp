/*
 * Tests the cipher helpers. These are the 16-bit key generator, the self-inverse substitution
 * tables built from a seed or stamp, index reduction, and hex output. They also include the
 * encoders for byte values, 32-bit integers, whole buffers and card numbers. Each encoder's output
 * is deciphered with the CipherOracle helpers and compared with its input. The generator keeps its
 * state between calls, so tests that read nextKeyGen seed it first.
 */
#include "crypto/SubstCipher.h"
#include "CipherOracle.h"
#include "crypto/CardNumberRule.h"

#include "BuildConfig.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

using crypto::SubstTable;

namespace {

SubstTable tableFor(std::int32_t seed)
{
    // Each call starts from a value-initialised table.
    SubstTable table{};
    crypto::makeSubstTable(table, seed);
    return table;
}

bool isUpperHex(const std::string &text)
{
    // Only upper-case digits pass; an empty text also passes.
    return text.find_first_not_of("0123456789ABCDEF") == std::string::npos;
}

}

TEST(KeyGenerator, FirstValuesFromASeed)
{
    // Worked out from state := (state * 25173 + 13849) mod 65536, apart from the code.
    const std::vector<std::pair<std::int32_t, std::vector<std::int32_t>>> cases{
        {0, {13849, 48742, 31223, 17180}},     {1, {39022, 61087, 20196, 45005}}, {12345, {2822, 11031, 21180, 42629}},
        {65535, {54212, 36397, 42250, 54891}}, {70000, {57417, 41046}}, // 70000 mod 65536 = 4464
        {-65536 + 4464, {57417, 41046}}, // a negative seed is reduced modulo 65536 as well
    };
    // Each case reseeds, so its values do not depend on the cases before it.
    for (const auto &[seed, values] : cases) {
        crypto::seedKeyGen(seed);
        for (const std::int32_t value : values)
            EXPECT_EQ(crypto::nextKeyGen(), value) << "seed " << seed;
    }
}

TEST(KeyGenerator, LowEightBitsCoverEveryByteInEach256Steps)
{
    crypto::seedKeyGen(12345);
    std::array<int, 256> seen{};
    // The multiplier is 1 modulo 4 and the increment is odd, so the low 8 bits run through all 256
    // values before repeating; each count must therefore be exactly 1.
    for (int i = 0; i < 256; ++i)
        ++seen[crypto::nextKeyGen() % 256];
    for (const int count : seen)
        EXPECT_EQ(count, 1);
}

TEST(SubstTable, IsASelfInversePermutationForEverySeed)
{
    // Stepping by 97 checks 676 seeds, from 0 to 65475.
    for (std::int32_t seed = 0; seed < 65536; seed += 97) {
        const SubstTable table = tableFor(seed);
        std::array<int, 256> seen{};
        for (int x = 0; x < 256; ++x) {
            ++seen[table[x]];
            // table[table[x]] == x makes the table its own inverse, so one table serves to
            // encipher and to decipher.
            ASSERT_EQ(table[table[x]], x) << "seed " << seed << " x " << x;
        }
        for (const int count : seen)
            ASSERT_EQ(count, 1) << "seed " << seed;
    }
}

TEST(SubstTable, WholeTablesMatchTheReferenceAndKnownFirstBytes)
{
    // The first bytes worked out apart from the code: table[0] is the low byte of the
    // first draw, and each later unpaired i takes the next draw whose value is still free.
    const std::vector<std::pair<std::int32_t, std::vector<int>>> cases{
        {0, {25, 102, 247, 28, 101, 162, 227, 120, 241, 30, 15, 20, 189, 218, 123, 10}},
        {1, {110, 159, 228, 205, 42, 11, 192, 217, 38, 183, 220, 5, 37, 98, 163, 56}},
        {12345, {6, 23, 188, 133, 66, 24, 0, 17, 190, 47, 180, 221, 122, 155, 144, 233}},
        {65535, {196, 45, 10, 107, 160, 57, 6, 23, 188, 133, 2, 66, 24, 17, 190, 47}},
    };
    for (const auto &[seed, firstBytes] : cases) {
        const SubstTable table = tableFor(seed);
        EXPECT_EQ(table, referenceSubstTable(static_cast<std::uint32_t>(seed))) << "seed " << seed;
        for (std::size_t i = 0; i < firstBytes.size(); ++i)
            EXPECT_EQ(table[i], firstBytes[i]) << "seed " << seed << " byte " << i;
    }
    // The build's own key: only its value modulo 65536 reaches the generator.
    EXPECT_EQ(tableFor(static_cast<std::int32_t>(BuildConfig::OrderKey % 65536)),
              referenceSubstTable(BuildConfig::OrderKey));
}

TEST(SubstTable, StampTableIsSeededByOneStepFromTheStampsLow16Bits)
{
    // Stamp -> the generator's first value from the stamp's low 16 bits.
    const std::vector<std::pair<std::uint32_t, std::uint32_t>> cases{
        {0, 13849},          {1, 39022},
        {1700000000, 15129}, // low 16 bits: 61696
        {0xFFFFFFFF, 54212}, {0x0001'0000 + 12345, 2822},
    };
    // For example, stamp 1 seeds a generator with 1; its first value, 39022, becomes the table's
    // seed.
    for (const auto &[stamp, seed] : cases)
        EXPECT_EQ(crypto::makeStampSubstTable(stamp), referenceSubstTable(seed)) << "stamp " << stamp;
    // Seeding the table with the stamp itself, without the step, gives another table.
    EXPECT_NE(crypto::makeStampSubstTable(1), referenceSubstTable(1));
    const std::vector<int> firstBytes{102, 247, 28, 101, 162, 227, 120, 241};
    for (std::size_t i = 0; i < firstBytes.size(); ++i)
        EXPECT_EQ(crypto::makeStampSubstTable(1700000000)[i], firstBytes[i]) << i;
}

TEST(SubstTable, DependsOnTheSeedModulo65536Only)
{
    EXPECT_EQ(tableFor(918273), tableFor(918273));
    EXPECT_EQ(tableFor(918273), tableFor(918273 % 65536));
    EXPECT_EQ(tableFor(5), tableFor(5 + 3 * 65536));
    // Neighbouring seeds must give different tables.
    EXPECT_NE(tableFor(5), tableFor(6));
}

TEST(SubstLookup, ReducesAnyIndexIntoTheTable)
{
    const SubstTable table = tableFor(42);
    // substLookup reduces any int modulo 256 into 0..255, wrapping negatives: -1 gives 255, -768+9
    // gives 9, INT32_MIN (-2^31) gives 0 and INT32_MAX gives 255.
    EXPECT_EQ(crypto::substLookup(0, table), table[0]);
    EXPECT_EQ(crypto::substLookup(255, table), table[255]);
    EXPECT_EQ(crypto::substLookup(256 + 7, table), table[7]);
    EXPECT_EQ(crypto::substLookup(-1, table), table[255]);
    EXPECT_EQ(crypto::substLookup(-256 * 3 + 9, table), table[9]);
    EXPECT_EQ(crypto::substLookup(INT32_MIN, table), table[0]);
    EXPECT_EQ(crypto::substLookup(INT32_MAX, table), table[255]);
}

TEST(ByteToHex, WritesTwoUpperCaseDigitsOfTheReducedValue)
{
    // The value is reduced like an index: 256+0x3C gives "3C" and -1 gives "FF".
    const std::vector<std::pair<int, std::string>> cases{{0, "00"},   {9, "09"},          {10, "0A"}, {171, "AB"},
                                                         {255, "FF"}, {256 + 0x3C, "3C"}, {-1, "FF"}};
    for (const auto &[value, digits] : cases) {
        // The third 'x' is a sentinel that shows any write past the two-character span.
        std::array<char, 3> out{'x', 'x', 'x'};
        crypto::byteToHex(std::span<char, 2>(out.data(), 2), value);
        EXPECT_EQ(std::string(out.data(), 2), digits) << value;
        EXPECT_EQ(out[2], 'x') << "no terminator is written";
    }
}

TEST(EncodeValue, WritesTwoDigitsPerByteAndDeciphersLastByteFirst)
{
    const SubstTable table = tableFor(918273);
    const std::vector<std::uint8_t> value{0x01, 0x00, 0xFF};
    const std::string out = crypto::encodeValue(value, table);
    // Three bytes plus one start byte give four bytes, written as eight hex digits.
    ASSERT_EQ(out.size(), 8u);
    EXPECT_TRUE(isUpperHex(out));
    // Deciphering gives the bytes in reverse order, because the encoder works from the last byte
    // to the first.
    EXPECT_EQ(decipherBytes(hexToBytes(out), table), std::string("\xFF\x00\x01", 3));
}

TEST(EncodeInt, TenDigitsMostSignificantByteFirstWithAFreshStartValue)
{
    const SubstTable table = tableFor(1);
    std::vector<std::string> texts;
    // Four value bytes plus a start byte make 5 bytes, or 10 digits. 0x12345678 appears twice, and
    // each occurrence must decipher back on its own.
    for (const std::uint32_t value : {0u, 1u, 0x12345678u, 0xFFFFFFFFu, 0x12345678u}) {
        const std::string out = crypto::encodeInt(value, table);
        ASSERT_EQ(out.size(), 10u);
        EXPECT_TRUE(isUpperHex(out)) << out;
        EXPECT_EQ(hexToBytes(out).size(), 5u);
        EXPECT_EQ(decipherInt(out, table), value);
        texts.push_back(out);
    }
    // The same value twice: the start values differ (rand yields no equal neighbours
    // often enough for this to hold over a few tries).
    int differing = 0;
    for (int i = 0; i < 8; ++i)
        differing += crypto::encodeInt(0x12345678u, table) != crypto::encodeInt(0x12345678u, table);
    // At least one of the 8 pairs must differ, because each call draws its own start value.
    EXPECT_GT(differing, 0);
}

TEST(EncodeBuffer, EmptyBufferStaysEmpty)
{
    std::string buf;
    crypto::encodeBuffer(buf, tableFor(3));
    EXPECT_TRUE(buf.empty());
}

TEST(EncodeBuffer, AddsOneByteAndDeciphersBackWithTheSameTable)
{
    const SubstTable table = tableFor(918273);
    std::string source;
    // i*7 narrowed to char runs through byte values; three NULs are added at the end.
    for (int i = 0; i < 1000; ++i)
        source.push_back(static_cast<char>(i * 7));
    source += std::string(3, '\0');
    bool sawNul = false;
    std::set<std::string> distinct;
    for (int round = 0; round < 20; ++round) {
        std::string buf = source;
        crypto::encodeBuffer(buf, table);
        ASSERT_EQ(buf.size(), source.size() + 1);
        // Enciphered, not copied: the source does not show through, not even shifted by
        // the one place that the start value takes.
        EXPECT_NE(buf.substr(0, source.size()), source);
        EXPECT_NE(buf.substr(1), source);
        sawNul = sawNul || buf.find('\0') != std::string::npos;
        distinct.insert(buf);
        EXPECT_EQ(decipherBytes(buf, table), source);
    }
    EXPECT_TRUE(sawNul) << "enciphered bytes may be NUL";
    // Each call draws its own start value, so the same source comes out differently.
    EXPECT_GT(distinct.size(), 10u);
}

TEST(EncodeCardNo, AcceptedNumbersSplitIntoEightDigitsAndARestAndDecipherToTheHalves)
{
    // The rest keeps its length: below eight digits, the count is added in front.
    struct Case {
        std::string typed;
        std::uint32_t first;
        std::uint32_t rest;
    };
    // For example, "1234-5678-9012-3" has 13 digits: the first eight are 12345678, and the rest
    // "90123" has 5 digits, so it becomes 5*10^8 + 90123 = 500090123. Likewise "123456789" gives
    // 100000009.
    const std::vector<Case> cases{
        {"1234 5678 9012 3456", 12345678, 90123456},
        {"1234-5678-9012-3", 12345678, 500090123},
        {"123456789", 12345678, 100000009},
        {"12345678 0012", 12345678, 400000012},
        {"0000000000000000", 0, 0},
        {"000000000", 0, 100000000},
        {"999999999999999", 99999999, 709999999},
    };
    const SubstTable table = tableFor(31223);
    for (const Case &c : cases) {
        const std::optional<std::string> digits = crypto::cardNumberDigits(c.typed);
        ASSERT_TRUE(digits) << c.typed;
        const crypto::CardNumberHalves halves = crypto::splitCardDigits(*digits);
        EXPECT_EQ(halves.first, c.first) << c.typed;
        EXPECT_EQ(halves.rest, c.rest) << c.typed;

        // Preset text checks that out is replaced, not appended to.
        std::string out = "left over";
        ASSERT_TRUE(crypto::encodeCardNo(out, c.typed, table)) << c.typed;
        // The output is two 10-digit encodeInt results, the first half followed by the rest.
        ASSERT_EQ(out.size(), 20u);
        EXPECT_TRUE(isUpperHex(out));
        EXPECT_EQ(decipherInt(out.substr(0, 10), table), c.first) << c.typed;
        EXPECT_EQ(decipherInt(out.substr(10), table), c.rest) << c.typed;
    }
}

TEST(EncodeCardNo, RefusedNumbersLeaveOutEmpty)
{
    const SubstTable table = tableFor(31223);
    // The refused inputs are 8 digits, 17 digits, an empty text, a letter O, and 1,048,576 digits.
    for (const std::string &typed : {std::string("12345678"), std::string("12345678901234567"), std::string(),
                                     std::string("1234 5678 9O12"), std::string(1 << 20, '5')}) {
        std::string out = "left over";
        EXPECT_FALSE(crypto::encodeCardNo(out, typed, table)) << typed.substr(0, 40);
        // A refusal also clears out.
        EXPECT_TRUE(out.empty());
    }
}
