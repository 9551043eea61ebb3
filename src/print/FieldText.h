#pragma once

#include <string>
#include <string_view>
#include <vector>

// Comma-separated fields and multi-line texts, on byte strings. White space is any
// byte from 0 to 32.

// Trims the text and writes it as one double-quoted field, inner quotes doubled.
std::string fldQuoteStr(std::string_view text);

// The lines joined with CR LF between them, none after the last.
std::string joinLines(const std::vector<std::string> &lines);

// Removes white space (bytes 0 to 32) from both ends.
std::string_view trimWhiteSpace(std::string_view text);
