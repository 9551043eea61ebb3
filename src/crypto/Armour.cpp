#include "crypto/Armour.h"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

namespace crypto {

namespace {

// Armour characters of the six-bit values in each byte of a word: 32 is added to each,
// and 64 more where the value is 0 (value + 63 reaches bit 6 only when it is not 0).
template<typename Word>
Word armourChars(Word values, Word ones)
{
    const Word notZero = (values + 0x3F * ones) & (0x40 * ones);
    return values + 0x20 * ones + (notZero ^ (0x40 * ones));
}

// Two groups at once on a little-endian machine: the six bytes, read as one word,
// become eight characters. Reads eight bytes from bytes.
void writeGroupPair(char *out, const unsigned char *bytes)
{
    std::uint64_t word = 0;
    std::memcpy(&word, bytes, 8);
    word = __builtin_bswap64(word); // bytes[0] on top
    // The two 24-bit groups, each in its own 32-bit half.
    const std::uint64_t groups = ((word >> 40) << 32) | ((word >> 16) & 0xFFFFFF);
    // Each group's four six-bit values into its four bytes, first value highest.
    const std::uint64_t halves = (groups & 0x00000FFF00000FFFull) | ((groups & 0x00FFF00000FFF000ull) << 4);
    const std::uint64_t values = (halves & 0x003F003F003F003Full) | ((halves & 0x0FC00FC00FC00FC0ull) << 2);
    const std::uint64_t chars = armourChars<std::uint64_t>(__builtin_bswap64(values), 0x0101010101010101ull);
    std::memcpy(out, &chars, 8);
}

void writeGroup(char *out, const unsigned char *bytes)
{
    const std::uint32_t group = (std::uint32_t{bytes[0]} << 16) | (std::uint32_t{bytes[1]} << 8) | bytes[2];
    const std::array<std::uint32_t, 4> values{group >> 18, group >> 12 & 63, group >> 6 & 63, group & 63};
    for (std::size_t i = 0; i < 4; ++i)
        out[i] = static_cast<char>(armourChars<std::uint32_t>(values[i], 1));
}

// Writes the four characters of each whole group of three bytes at out; readable bytes
// from bytes on may be read (at least 3 * groups).
char *writeGroups(char *out, const unsigned char *bytes, std::size_t groups, std::size_t readable)
{
    std::size_t g = 0;
    if constexpr (std::endian::native == std::endian::little) {
        for (; g + 2 <= groups && 3 * g + 8 <= readable; g += 2)
            writeGroupPair(out + 4 * g, bytes + 3 * g);
        // An odd last group: the pair that ends with it, writing its first group again.
        if (g + 1 == groups && g > 0 && 3 * (g - 1) + 8 <= readable) {
            writeGroupPair(out + 4 * (g - 1), bytes + 3 * (g - 1));
            ++g;
        }
    }
    for (; g < groups; ++g)
        writeGroup(out + 4 * g, bytes + 3 * g);
    return out + 4 * groups;
}

std::size_t groupCount(std::size_t bytes)
{
    return (bytes + 2) / 3;
}

// Writes the groups of the bytes of part, the last group filled up with spaces;
// readable bytes from the start of part on may be read.
char *writeFilledGroups(char *out, std::string_view part, std::size_t readable)
{
    const auto *bytes = reinterpret_cast<const unsigned char *>(part.data());
    const std::size_t whole = part.size() / 3;
    out = writeGroups(out, bytes, whole, readable);
    if (const std::size_t left = part.size() % 3; left != 0) {
        unsigned char last[3] = {' ', ' ', ' '};
        for (std::size_t i = 0; i < left; ++i)
            last[i] = bytes[whole * 3 + i];
        out = writeGroups(out, last, 1, sizeof last);
    }
    return out;
}

}

char myChr(int value)
{
    const int c = value + 32;
    return c <= 32 ? '`' : static_cast<char>(c);
}

std::string armourGroups(std::string_view text)
{
    std::string out(4 * groupCount(text.size()), '\0');
    writeFilledGroups(out.data(), text, text.size());
    return out;
}

void armourLines(std::vector<std::string> &lines, std::string_view text)
{
    const std::size_t lineCount = (text.size() + ArmourLineBytes - 1) / ArmourLineBytes;
    // The strings already in the list are reused, so a list that is filled again and
    // again does not allocate again.
    lines.resize(lineCount);
    for (std::size_t i = 0; i < lineCount; ++i) {
        const std::string_view part = text.substr(i * ArmourLineBytes, ArmourLineBytes);
        std::string &line = lines[i];
        line.resize(1 + 4 * groupCount(part.size()));
        line[0] = static_cast<char>(32 + part.size());
        writeFilledGroups(line.data() + 1, part, text.size() - i * ArmourLineBytes);
    }
}

void encodeToLines(std::vector<std::string> &lines, std::string_view text, const SubstTable &table)
{
    std::string work;
    work.reserve(text.size() + 2);
    work.assign(text);
    encodeBuffer(work, table);
    armourLines(lines, work);
}

}
