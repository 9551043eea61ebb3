#include "crypto/Armour.h"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

namespace crypto {

namespace {

// myChr for the values 0..63.
constexpr char alphabetChar(unsigned value)
{
    return static_cast<char>(value == 0 ? '`' : value + 32);
}

// The two characters of every 12-bit value, in memory order, so that a group of three
// bytes is written with two look-ups and one store.
struct CharPairs {
    std::array<std::uint16_t, 4096> pairs{};

    constexpr CharPairs()
    {
        for (unsigned v = 0; v < 4096; ++v) {
            const auto first = static_cast<unsigned char>(alphabetChar(v >> 6));
            const auto second = static_cast<unsigned char>(alphabetChar(v & 63));
            pairs[v] = static_cast<std::uint16_t>(std::endian::native == std::endian::little ? first | (second << 8)
                                                                                             : (first << 8) | second);
        }
    }
};

constexpr CharPairs charPairs;

std::uint32_t groupChars(std::uint32_t group)
{
    const std::uint32_t high = charPairs.pairs[group >> 12];
    const std::uint32_t low = charPairs.pairs[group & 4095];
    return std::endian::native == std::endian::little ? high | (low << 16) : (high << 16) | low;
}

// Writes the four characters of each whole group of three bytes at out; readable bytes
// from bytes on may be read (at least 3 * groups).
char *writeGroups(char *out, const unsigned char *bytes, std::size_t groups, std::size_t readable)
{
    std::size_t g = 0;
    if constexpr (std::endian::native == std::endian::little) {
        // Two groups from one eight-byte read, while that read stays readable.
        for (; g + 2 <= groups && 3 * g + 8 <= readable; g += 2) {
            std::uint64_t word = 0;
            std::memcpy(&word, bytes + 3 * g, 8);
            word = __builtin_bswap64(word); // the first byte on top
            const auto first = static_cast<std::uint32_t>(word >> 40);
            const auto second = static_cast<std::uint32_t>(word >> 16) & 0xFFFFFFu;
            const std::uint64_t chars = groupChars(first) | (std::uint64_t{groupChars(second)} << 32);
            std::memcpy(out + 4 * g, &chars, 8);
        }
    }
    for (; g < groups; ++g) {
        const std::uint32_t chars = groupChars((std::uint32_t{bytes[3 * g]} << 16)
                                               | (std::uint32_t{bytes[3 * g + 1]} << 8) | bytes[3 * g + 2]);
        std::memcpy(out + 4 * g, &chars, 4);
    }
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
