#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

// The keyed byte substitution that protects an e-mailed order: a 16-bit key
// generator fills a self-inverse table, and every encipherment chains through it
// from a random start value that is written first. Not re-entrant: the key
// generator is one module-wide state.
namespace crypto {

// 256 bytes, a permutation that is its own inverse.
using SubstTable = std::array<std::uint8_t, 256>;

// Key generator state := seed modulo 65536 (a negative seed is reduced the same way).
void seedKeyGen(std::int32_t seed);
// Advances the key generator and returns its new state, 0..65535.
std::int32_t nextKeyGen();

// Fills the table from the seed; equal seeds modulo 65536 give equal tables.
void makeSubstTable(SubstTable &table, std::int32_t seed);

// The table of an order key, which enciphers the order's stamp and record: the table
// seeded with the key's low 16 bits.
SubstTable makeKeySubstTable(std::uint32_t orderKey);

// The table that enciphers an order's card number: the key generator seeded with the
// stamp's low 16 bits and stepped once, and that value seeding the table. The sender
// and the receiver of an order must both build it this way.
SubstTable makeStampSubstTable(std::uint32_t stamp);

// table[index reduced into 0..255].
std::uint8_t substLookup(std::int32_t index, const SubstTable &table);

// The value, reduced into 0..255, as two upper-case hexadecimal digits.
void byteToHex(std::span<char, 2> out, std::int32_t value);

// The n bytes of value, last byte first, enciphered as 2 * (n + 1) hexadecimal digits.
std::string encodeValue(std::span<const std::uint8_t> value, const SubstTable &table);

// The four bytes of value in little-endian order, so most significant first in the
// chain on every machine: 10 hexadecimal digits.
std::string encodeInt(std::uint32_t value, const SubstTable &table);

// Enciphers buf in place: n source bytes become n + 1 enciphered bytes (any value,
// NUL included). An empty buffer stays empty; a start value is drawn either way.
void encodeBuffer(std::string &buf, const SubstTable &table);

// The card number as typed, under the card-number rule: true and 20 hexadecimal
// digits in out when accepted, false and an empty out when refused.
bool encodeCardNo(std::string &out, std::string_view text, const SubstTable &table);

// The two halves encodeCardNo enciphers: the first eight digits, and the rest with its
// digit count above 100 000 000 when it has fewer than eight digits.
struct CardNumberHalves {
    std::uint32_t first = 0;
    std::uint32_t rest = 0;
};
CardNumberHalves splitCardDigits(std::string_view digits);

}
