/*
 * Builds self-inverse 256-byte substitution tables from a 16-bit linear congruential key generator
 * and enciphers byte strings, integers and card numbers with them. A table comes from
 * makeSubstTable, seeded either with a key's low 16 bits or with the generator's first step after
 * the stamp's low 16 bits. Each encoder chains every byte through the table from a start value
 * drawn with std::rand and writes that start value's substitute first. Card numbers pass
 * cardNumberDigits, are split into two numbers by splitCardDigits and are enciphered as two
 * integers.
 */
#include "crypto/SubstCipher.h"

#include "crypto/CardNumberRule.h"

#include <cstdlib>

namespace crypto {

namespace {

// One generator per thread: the seller's decoder builds tables on several threads at once.
thread_local std::int32_t keyGenState = 0;

// A start value from the runtime's generator, which nobody seeds.
int drawStartValue()
{
    // The drawn value only varies the output: it is written as the first enciphered byte, and the
    // table alone gives it back.
    return std::rand() % 256;
}

// Only the low 16 bits of a key or stamp reach the key generator.
std::int32_t seedOf(std::uint32_t value)
{
    // For example 0x12345 and 0x2345 both give 0x2345, so they build the same table.
    return static_cast<std::int32_t>(value & 0xFFFFu);
}

std::uint8_t lookup(int index, const SubstTable &table)
{
    // Converting to uint8_t keeps the index modulo 256, so -1 reads table[255] and 300 reads
    // table[44].
    return table[static_cast<std::uint8_t>(index)];
}

}

void seedKeyGen(std::int32_t seed)
{
    // The low 16 bits are the value modulo 65536 for negative seeds as well.
    keyGenState = static_cast<std::int32_t>(static_cast<std::uint32_t>(seed) & 0xFFFFu);
}

std::int32_t nextKeyGen()
{
    // The state stays in 0..65535, so the largest value is 65535 × 25173 + 13849 = 1 649 726 404,
    // which fits a signed 32-bit int. Seeded with 1, the first step gives 39022.
    keyGenState = (keyGenState * 25173 + 13849) % 65536;
    return keyGenState;
}

void makeSubstTable(SubstTable &table, std::int32_t seed)
{
    seedKeyGen(seed);
    std::array<int, 256> partner;
    partner.fill(-1);
    for (int i = 0; i < 256; ++i) {
        // A slot already paired by an earlier i is skipped; pairing both ends at once is what
        // makes the table its own inverse.
        if (partner[i] >= 0)
            continue;
        // Because 25173 ≡ 1 mod 4 and 13849 is odd, the low eight bits of successive states run
        // through all 256 values every 256 steps, so this search always ends, at worst on i
        // itself, which then maps to itself. Seeded with 1, r is 39022 % 256 = 110, so table[0] =
        // 110 and table[110] = 0.
        int r = nextKeyGen() % 256;
        while (partner[r] >= 0)
            r = nextKeyGen() % 256;
        partner[i] = r;
        partner[r] = i;
        table[i] = static_cast<std::uint8_t>(r);
        table[r] = static_cast<std::uint8_t>(i);
    }
}

SubstTable makeKeySubstTable(std::uint32_t orderKey)
{
    SubstTable table{};
    // makeSubstTable reseeds with the masked key, so the generator's earlier state has no effect.
    makeSubstTable(table, seedOf(orderKey));
    return table;
}

SubstTable makeStampSubstTable(std::uint32_t stamp)
{
    // The table's seed is the step after the stamp's low bits, not those bits themselves.
    seedKeyGen(seedOf(stamp));
    SubstTable table{};
    makeSubstTable(table, nextKeyGen());
    return table;
}

std::uint8_t substLookup(std::int32_t index, const SubstTable &table)
{
    // Adding or subtracting 256 until the index is in range keeps its low eight bits.
    return lookup(index, table);
}

void byteToHex(std::span<char, 2> out, std::int32_t value)
{
    static constexpr char digits[] = "0123456789ABCDEF";
    // Only the low byte is written: 300 gives 44, shown as 2C.
    const auto byte = static_cast<std::uint8_t>(value);
    out[0] = digits[byte >> 4];
    out[1] = digits[byte & 15];
}

std::string encodeValue(std::span<const std::uint8_t> value, const SubstTable &table)
{
    const int a = drawStartValue();
    // One pair per byte plus the leading start pair; an empty value yields that pair alone.
    std::string out(2 * (value.size() + 1), '\0');
    auto pos = out.begin();
    int c = lookup(a, table);
    byteToHex(std::span<char, 2>(pos, 2), c);
    // Visits the bytes from last to first; testing before the decrement ends the loop once index 0
    // is done.
    for (auto k = value.size(); k-- > 0;) {
        pos += 2;
        // Each step mixes the start value, the previous output and the byte; since the table is
        // its own inverse, a reader gets the byte back as table[c] − a − previous c, modulo 256.
        c = lookup(a + c + value[k], table);
        byteToHex(std::span<char, 2>(pos, 2), c);
    }
    return out;
}

std::string encodeInt(std::uint32_t value, const SubstTable &table)
{
    const std::array<std::uint8_t, 4> littleEndian{
        static_cast<std::uint8_t>(value),
        static_cast<std::uint8_t>(value >> 8),
        static_cast<std::uint8_t>(value >> 16),
        static_cast<std::uint8_t>(value >> 24),
    };
    return encodeValue(littleEndian, table);
}

void encodeBuffer(std::string &buf, const SubstTable &table)
{
    const int a = drawStartValue();
    const std::size_t count = buf.size();
    if (count == 0)
        return;
    // The added byte holds the chain's one extra output; the pointer is taken after the push, so a
    // reallocation cannot leave it stale.
    buf.push_back('\0');
    auto *bytes = reinterpret_cast<unsigned char *>(buf.data());
    unsigned c = table[static_cast<std::uint8_t>(a)];
    for (std::size_t i = 0; i < count; ++i) {
        // next is computed from the source byte before that byte is overwritten, so outputs shift
        // one place: byte 0 becomes table[a] and the last chain value lands in the added byte.
        const unsigned next = table[static_cast<std::uint8_t>(a + c + bytes[i])];
        bytes[i] = static_cast<unsigned char>(c);
        c = next;
    }
    bytes[count] = static_cast<unsigned char>(c);
}

CardNumberHalves splitCardDigits(std::string_view digits)
{
    const auto number = [](std::string_view text) {
        std::uint32_t n = 0;
        for (const char d : text)
            n = n * 10 + static_cast<std::uint32_t>(d - '0');
        return n;
    };
    // Relies on cardNumberDigits' 9 to 16 digits, which leave 1 to 8 here; fewer than 8 digits
    // would make substr(8) throw std::out_of_range.
    const std::string_view restDigits = digits.substr(8);
    CardNumberHalves halves{number(digits.substr(0, 8)), number(restDigits)};
    if (restDigits.size() < 8)
        halves.rest += static_cast<std::uint32_t>(restDigits.size()) * 100'000'000u;
    return halves;
}

bool encodeCardNo(std::string &out, std::string_view text, const SubstTable &table)
{
    out.clear();
    const std::optional<std::string> digits = cardNumberDigits(text);
    if (!digits)
        return false;
    const CardNumberHalves halves = splitCardDigits(*digits);
    // Two separate 10-digit encipherments, each chained from its own start value.
    out = encodeInt(halves.first, table);
    out += encodeInt(halves.rest, table);
    return true;
}

}
