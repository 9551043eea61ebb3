#include "crypto/Armour.h"

namespace crypto {

namespace {

// Appends the characters of the groups for the bytes at text, which holds a multiple
// of three bytes, at out.
char *writeGroups(char *out, const unsigned char *bytes, std::size_t groups)
{
    for (std::size_t g = 0; g < groups; ++g, bytes += 3) {
        const unsigned b0 = bytes[0];
        const unsigned b1 = bytes[1];
        const unsigned b2 = bytes[2];
        *out++ = myChr(static_cast<int>(b0 >> 2));
        *out++ = myChr(static_cast<int>(((b0 & 3) << 4) | (b1 >> 4)));
        *out++ = myChr(static_cast<int>(((b1 & 15) << 2) | (b2 >> 6)));
        *out++ = myChr(static_cast<int>(b2 & 63));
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
    return static_cast<char>(c <= 32 ? '`' : c);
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
