#pragma once

#include "crypto/SubstCipher.h"

#include <string>
#include <string_view>
#include <vector>

// Printable lines that carry enciphered bytes through e-mail and copy and paste:
// uuencode-style lines of one length character and groups of four characters per
// three bytes, the value 0 written as a back-quote, no begin or end lines.
namespace crypto {

// Bytes carried by a full line, and its length in characters.
inline constexpr std::size_t ArmourLineBytes = 45;
inline constexpr std::size_t ArmourLineChars = 61;

// The alphabet character of a six-bit value: value + 32, the back-quote for 0.
char myChr(int value);

// Four characters per three bytes, the last group filled up with spaces.
std::string armourGroups(std::string_view text);

// Replaces the lines with one armoured line per 45 bytes of text (NUL bytes count).
void armourLines(std::vector<std::string> &lines, std::string_view text);

// Enciphers a copy of text with encodeBuffer and armours the enciphered bytes.
void encodeToLines(std::vector<std::string> &lines, std::string_view text, const SubstTable &table);

}
