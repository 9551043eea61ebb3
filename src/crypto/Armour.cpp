#include "crypto/Armour.h"

#include <array>
#include <cstring>

namespace crypto {

namespace {

constexpr char alphabetChar(unsigned value)
{
    return static_cast<char>(value == 0 ? '`' : value + 32);
}

// The two characters of every 12-bit value, so that a group of three bytes is written
// with two look-ups.
struct CharPairs
{
    std::array<std::array<char, 2>, 4096> pairs{};

    constexpr CharPairs()
    {
        for (unsigned v = 0; v < 4096; ++v)
            pairs[v] = {alphabetChar(v >> 6), alphabetChar(v & 63)};
    }
};

constexpr CharPairs charPairs;

// Writes the four characters of each whole group of three bytes at out.
char *writeGroups(char *out, const unsigned char *bytes, std::size_t groups)
{
    for (std::size_t g = 0; g < groups; ++g, bytes += 3, out += 4) {
        const unsigned group = (unsigned{bytes[0]} << 16) | (unsigned{bytes[1]} << 8) | bytes[2];
        std::memcpy(out, charPairs.pairs[group >> 12].data(), 2);
        std::memcpy(out + 2, charPairs.pairs[group & 4095].data(), 2);
    }
    return out;
}

std::size_t groupCount(std::size_t bytes)
{
    return (bytes + 2) / 3;
}

// Writes the groups of any number of bytes, the last group filled up with spaces.
char *writeFilledGroups(char *out, std::string_view text)
{
    const auto *bytes = reinterpret_cast<const unsigned char *>(text.data());
    const std::size_t whole = text.size() / 3;
    out = writeGroups(out, bytes, whole);
    if (const std::size_t left = text.size() % 3; left != 0) {
        unsigned char last[3] = {' ', ' ', ' '};
        for (std::size_t i = 0; i < left; ++i)
            last[i] = bytes[whole * 3 + i];
        out = writeGroups(out, last, 1);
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
    writeFilledGroups(out.data(), text);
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
        writeFilledGroups(line.data() + 1, part);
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
