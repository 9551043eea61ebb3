/*
 * Byte-string helpers for field texts: trimming bytes 0 to 32 from both ends, writing a trimmed
 * text as one quoted field, and joining lines with CR LF.
 */
#include "print/FieldText.h"

namespace {

bool isWhiteSpace(char c)
{
    return static_cast<unsigned char>(c) <= 32;
}

}

std::string_view trimWhiteSpace(std::string_view text)
{
    while (!text.empty() && isWhiteSpace(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isWhiteSpace(text.back()))
        text.remove_suffix(1);
    return text;
}

std::string fldQuoteStr(std::string_view text)
{
    const std::string_view trimmed = trimWhiteSpace(text);
    std::string quoted;
    // Two more for the outer quotes; doubled inner quotes may grow it further.
    quoted.reserve(trimmed.size() + 2);
    quoted.push_back('"');
    for (const char c : trimmed) {
        // Example: ` say "hi" ` becomes "say ""hi""" inside the outer quotes.
        if (c == '"')
            quoted.push_back('"');
        quoted.push_back(c);
    }
    quoted.push_back('"');
    return quoted;
}

std::string joinLines(const std::vector<std::string> &lines)
{
    std::string joined;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0)
            joined += "\r\n";
        joined += lines[i];
    }
    return joined;
}
