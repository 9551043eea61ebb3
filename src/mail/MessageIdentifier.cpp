/*
 * Builds an RFC 5322 msg-id from a title, date, time, unique part and sender. atext maps each byte
 * to itself or "_", and isDotAtomText decides whether the sender's domain can stand after "@".
 * randomIdentifierPart supplies 16 hex digits to use as the unique part.
 */
#include "mail/MessageIdentifier.h"

#include <QRandomGenerator>

#include <array>
#include <cstdint>
#include <cstring>

namespace {

// RFC 5322 atext.
bool isAtext(char c)
{
    // Unsigned, so bytes above 127, as in UTF-8, never fall in the letter or digit ranges; the
    // zero test is needed because strchr also finds the string's terminating null.
    const auto u = static_cast<unsigned char>(c);
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9')
           || (u != 0 && std::strchr("!#$%&'*+-/=?^_`{|}~", c) != nullptr);
}

// The text as atext, any other byte as "_".
std::string atext(std::string_view text)
{
    std::string out;
    for (const char c : text)
        out += isAtext(c) ? c : '_';
    return out;
}

// RFC 5322 dot-atom-text: atext runs joined by single dots.
bool isDotAtomText(std::string_view text)
{
    // An empty domain, as from a sender with no "@", fails here and so becomes "localhost".
    if (text.empty() || text.front() == '.' || text.back() == '.' || text.find("..") != std::string_view::npos)
        return false;
    for (const char c : text)
        if (c != '.' && !isAtext(c))
            return false;
    return true;
}

}

std::string messageIdentifier(std::string_view title, int year, int month, int day, int hour, int minute, int second,
                              std::string_view sender, std::string_view uniquePart)
{
    const std::size_t at = sender.rfind('@');
    const std::string_view localPart = at == std::string_view::npos ? sender : sender.substr(0, at);
    const std::string_view domain = at == std::string_view::npos ? std::string_view() : sender.substr(at + 1);

    std::string id = "<" + atext(title);
    id += '_' + std::to_string(month) + '-' + std::to_string(day) + '-' + std::to_string(year);
    id += '_' + std::to_string(hour) + '.' + std::to_string(minute) + '.' + std::to_string(second);
    id += '_' + atext(uniquePart);
    // A sender such as "@c.example" has an empty local part, which is left out with its "_".
    if (!localPart.empty())
        id += '_' + atext(localPart);
    id += '@';
    id += isDotAtomText(domain) ? std::string(domain) : std::string("localhost");
    id += '>';
    return id;
}

std::string randomIdentifierPart()
{
    static constexpr std::array<char, 16> Hex
        = {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'a', 'b', 'c', 'd', 'e', 'f'};
    std::uint64_t bits = QRandomGenerator::system()->generate64();
    std::string text(16, '0');
    for (char &digit : text) {
        // Each digit takes the next lowest 4 bits, so all 64 bits are used once; bits ending in
        // 0x2f give a text starting "f2".
        digit = Hex[bits & 0xf];
        bits >>= 4;
    }
    return text;
}
