/*
 * Builds the bytes sent after DATA: checked header lines ended by CR LF, a Date header added
 * unless one is given under any letter case, a blank line, body lines dot-stuffed and ended by CR
 * LF, and the closing ".\r\n". On the first error the bytes are empty and error says why.
 */
#include "smtp/MessageData.h"

#include <algorithm>
#include <cctype>

namespace smtp {

namespace {

bool sameName(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// Field names are printable ASCII without a colon (RFC 5322 §3.6.8).
bool isFieldName(std::string_view name)
{
    return !name.empty()
           && std::all_of(name.begin(), name.end(), [](char c) { return c >= 33 && c <= 126 && c != ':'; });
}

bool hasLineBreak(std::string_view text)
{
    return text.find_first_of("\r\n") != std::string_view::npos;
}

}

MessageData buildMessageData(const std::vector<HeaderField> &headers, std::string_view body, std::string_view dateText)
{
    MessageData result;
    std::string &out = result.bytes;
    // The body plus about one line ending per 40 bytes, plus room for the headers.
    out.reserve(body.size() + body.size() / 40 + 512);

    bool hasDate = false;
    auto addHeader = [&](std::string_view name, std::string_view value) {
        if (!isFieldName(name)) {
            result.error = "The header name \"" + std::string(name) + "\" is not valid.";
            return false;
        }
        if (hasLineBreak(value)) {
            result.error = "The header \"" + std::string(name) + "\" contains a line break.";
            return false;
        }
        // The limit counts the name, ": " and the value, not the CR LF.
        if (name.size() + 2 + value.size() > MaxLineLength) {
            result.error = "The header \"" + std::string(name) + "\" is longer than " + std::to_string(MaxLineLength)
                           + " characters.";
            return false;
        }
        out.append(name).append(": ").append(value).append("\r\n");
        return true;
    };
    for (const HeaderField &header : headers) {
        if (!addHeader(header.name, header.value))
            return MessageData{{}, result.error};
        hasDate = hasDate || sameName(header.name, "Date");
    }
    // The given date text is checked like any header and comes after all the given ones.
    if (!hasDate && !addHeader("Date", dateText))
        return MessageData{{}, result.error};
    out += "\r\n";

    std::size_t lineNumber = 0;
    std::size_t pos = 0;
    while (pos < body.size()) {
        std::size_t end = body.find_first_of("\r\n", pos);
        if (end == std::string_view::npos)
            end = body.size();
        const std::string_view line = body.substr(pos, end - pos);
        ++lineNumber;
        if (line.size() > MaxLineLength) {
            return MessageData{{},
                               "Line " + std::to_string(lineNumber) + " of the message is "
                                   + std::to_string(line.size()) + " characters long; mail allows at most "
                                   + std::to_string(MaxLineLength) + "."};
        }
        // Dot-stuffing: a body line "." goes out as "..", so the server does not read it as the
        // end of the data.
        if (!line.empty() && line.front() == '.')
            out += '.';
        out.append(line).append("\r\n");
        // CR LF, a lone LF and a lone CR each end one line.
        pos = end;
        // "a\r\n\nb" gives three lines: CR LF ends "a", the lone LF ends an empty line, and "b"
        // ends the body; a final line break adds no empty line.
        if (pos < body.size() && body[pos] == '\r')
            ++pos;
        if (pos < body.size() && body[pos] == '\n')
            ++pos;
    }
    out += ".\r\n";
    return result;
}

}
