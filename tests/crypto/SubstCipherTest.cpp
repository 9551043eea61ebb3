#include "crypto/SubstCipher.h"
#include "CipherOracle.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

using crypto::SubstTable;

namespace {

SubstTable tableFor(std::int32_t seed)
{
    SubstTable table{};
    crypto::makeSubstTable(table, seed);
    return table;
}

bool isUpperHex(const std::string &text)
{
    return text.find_first_not_of("0123456789ABCDEF") == std::string::npos;
}

}

TEST(KeyGenerator, FirstValuesFromASeed)
{
    crypto::seedKeyGen(0);
    EXPECT_EQ(crypto::nextKeyGen(), 13849);
    EXPECT_EQ(crypto::nextKeyGen(), 48742);
    EXPECT_EQ(crypto::nextKeyGen(), 31223);
    EXPECT_EQ(crypto::nextKeyGen(), 17180);

    crypto::seedKeyGen(70000); // 70000 mod 65536 = 4464
    EXPECT_EQ(crypto::nextKeyGen(), 57417);
    EXPECT_EQ(crypto::nextKeyGen(), 41046);

    crypto::seedKeyGen(-65536 + 4464); // a negative seed is reduced modulo 65536 as well
    EXPECT_EQ(crypto::nextKeyGen(), 57417);
}

TEST(KeyGenerator, LowEightBitsCoverEveryByteInEach256Steps)
{
    crypto::seedKeyGen(12345);
    std::array<int, 256> seen{};
    for (int i = 0; i < 256; ++i)
        ++seen[crypto::nextKeyGen() % 256];
    for (const int count : seen)
        EXPECT_EQ(count, 1);
}

TEST(SubstTable, IsASelfInversePermutationForEverySeed)
{
    for (std::int32_t seed = 0; seed < 65536; seed += 97) {
        const SubstTable table = tableFor(seed);
        std::array<int, 256> seen{};
        for (int x = 0; x < 256; ++x) {
            ++seen[table[x]];
            ASSERT_EQ(table[table[x]], x) << "seed " << seed << " x " << x;
        }
        for (const int count : seen)
            ASSERT_EQ(count, 1) << "seed " << seed;
    }
}

TEST(SubstTable, DependsOnTheSeedModulo65536Only)
{
    EXPECT_EQ(tableFor(918273), tableFor(918273));
    EXPECT_EQ(tableFor(918273), tableFor(918273 % 65536));
    EXPECT_EQ(tableFor(5), tableFor(5 + 3 * 65536));
    EXPECT_NE(tableFor(5), tableFor(6));
}

TEST(SubstLookup, ReducesAnyIndexIntoTheTable)
{
    const SubstTable table = tableFor(42);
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
    const std::vector<std::pair<int, std::string>> cases{{0, "00"},   {9, "09"},          {10, "0A"}, {171, "AB"},
                                                         {255, "FF"}, {256 + 0x3C, "3C"}, {-1, "FF"}};
    for (const auto &[value, digits] : cases) {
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
    ASSERT_EQ(out.size(), 8u);
    EXPECT_TRUE(isUpperHex(out));
    EXPECT_EQ(decipherBytes(hexToBytes(out), table), std::string("\xFF\x00\x01", 3));
}

TEST(EncodeInt, TenDigitsMostSignificantByteFirstWithAFreshStartValue)
{
    const SubstTable table = tableFor(1);
    std::vector<std::string> texts;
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
    for (int i = 0; i < 1000; ++i)
        source.push_back(static_cast<char>(i * 7));
    source += std::string(3, '\0');
    bool sawNul = false;
    for (int round = 0; round < 20; ++round) {
        std::string buf = source;
        crypto::encodeBuffer(buf, table);
        ASSERT_EQ(buf.size(), source.size() + 1);
        EXPECT_EQ(buf.c_str()[buf.size()], '\0');
        sawNul = sawNul || buf.find('\0') != std::string::npos;
        EXPECT_EQ(decipherBytes(buf, table), source);
    }
    EXPECT_TRUE(sawNul) << "enciphered bytes may be NUL";
}

TEST(EncodeCardNo, SplitsIntoEightDigitsAndARestThatKeepsItsLength)
{
    struct Case {
        std::string digits;
        std::uint32_t first;
        std::uint32_t rest;
    };
    const std::vector<Case> cases{
        {"1234567890123456", 12345678, 90123456},
        {"1234567890123", 12345678, 500090123},
        {"123456789", 12345678, 100000009},
        {"123456780012", 12345678, 400000012},
        {"0000000000000000", 0, 0},
        {"000000000", 0, 100000000},
        {"999999999999999", 99999999, 709999999},
    };
    for (const Case &c : cases) {
        const crypto::CardNumberHalves halves = crypto::splitCardDigits(c.digits);
        EXPECT_EQ(halves.first, c.first) << c.digits;
        EXPECT_EQ(halves.rest, c.rest) << c.digits;
    }
}

TEST(EncodeCardNo, AcceptedNumbersGiveTwentyDigitsThatDecipherToTheHalves)
{
    const SubstTable table = tableFor(31223);
    const std::vector<std::pair<std::string, std::pair<std::uint32_t, std::uint32_t>>> cases{
        {"1234 5678 9012 3456", {12345678, 90123456}},
        {"1234-5678-9012-3", {12345678, 500090123}},
        {"123456789", {12345678, 100000009}},
        {"12345678 0012", {12345678, 400000012}},
    };
    for (const auto &[typed, halves] : cases) {
        std::string out = "left over";
        ASSERT_TRUE(crypto::encodeCardNo(out, typed, table)) << typed;
        ASSERT_EQ(out.size(), 20u);
        EXPECT_TRUE(isUpperHex(out));
        EXPECT_EQ(decipherInt(out.substr(0, 10), table), halves.first) << typed;
        EXPECT_EQ(decipherInt(out.substr(10), table), halves.second) << typed;
    }
}

TEST(EncodeCardNo, RefusedNumbersLeaveOutEmpty)
{
    const SubstTable table = tableFor(31223);
    for (const std::string &typed : {std::string("12345678"), std::string("12345678901234567"), std::string(),
                                     std::string("1234 5678 9O12"), std::string(1 << 20, '5')}) {
        std::string out = "left over";
        EXPECT_FALSE(crypto::encodeCardNo(out, typed, table)) << typed.substr(0, 40);
        EXPECT_TRUE(out.empty());
    }
}
