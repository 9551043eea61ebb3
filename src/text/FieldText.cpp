/*
 * Splits, quotes and unquotes comma-separated fields of byte strings, and joins lines. fldGetField
 * finds the field between commas that lie outside quotes, then passes that slice to fldUnquoteStr.
 * fldUnquoteStr removes the quoting and reports bad quoting through the sink. fldQuoteStr writes
 * the doubled-quote form that fldUnquoteStr reads back.
 */
#include "text/FieldText.h"

namespace {

bool isWhiteSpace(char c)
{
    // The cast keeps bytes of 128 and above from turning negative and counting as white space.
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
    quoted.reserve(trimmed.size() + 2);
    quoted.push_back('"');
    for (const char c : trimmed) {
        // Each inner quote is doubled: a"b becomes "a""b".
        if (c == '"')
            quoted.push_back('"');
        quoted.push_back(c);
    }
    quoted.push_back('"');
    return quoted;
}

std::string fldUnquoteStr(std::string_view text, const MessageSink &sink)
{
    const std::string_view trimmed = trimWhiteSpace(text);
    std::string result;
    result.reserve(trimmed.size());
    bool inQuotes = false;
    bool closed = false;
    std::size_t i = 0;
    for (; i < trimmed.size(); ++i) {
        const char c = trimmed[i];
        if (c != '"') {
            result.push_back(c);
        } else if (!inQuotes) {
            inQuotes = true;
        } else if (i + 1 < trimmed.size() && trimmed[i + 1] == '"') {
            result.push_back('"');
            ++i;
        } else {
            inQuotes = false;
            closed = true;
            break;
        }
    }
    const auto quoted = [trimmed] { return "\"" + std::string(trimmed) + "\"."; };
    if (inQuotes && sink)
        sink("Missing double quote at end of string: " + quoted());
    // The loop stops at the closing quote, so any bytes after it are reported. For "ab"c, i is 3
    // and the size is 5.
    if (closed && i + 1 != trimmed.size() && sink)
        sink("Double quoted string do not cover the whole string: " + quoted());
    return result;
}

std::string fldGetField(std::string_view line, int n, const MessageSink &sink)
{
    const std::string_view trimmed = trimWhiteSpace(line);
    int counter = 0;
    std::size_t start = 0;
    std::size_t end = 0; // one past the field's last byte
    bool found = false;
    bool inQuotes = false;
    bool sawSeparator = false;
    for (std::size_t i = 0; i < trimmed.size() && !found;) {
        if (trimmed[i] == '"') {
            std::size_t run = 0;
            // An odd run of quotes switches the quoted state and an even run leaves it as it was.
            // In "a""b",c the quoted state ends before the comma, so the comma separates.
            while (i < trimmed.size() && trimmed[i] == '"') {
                ++run;
                ++i;
            }
            if (run % 2 == 1)
                inQuotes = !inQuotes;
            continue;
        }
        if (trimmed[i] == ',' && !inQuotes) {
            sawSeparator = true;
            if (++counter == n) {
                end = i;
                found = true;
            } else {
                start = i + 1;
            }
        }
        ++i;
    }
    // The last field ends at the end of the line only when the quotes are balanced, so an unclosed
    // quote hides any later field.
    if (!found && !inQuotes && ++counter == n) {
        end = trimmed.size();
        found = true;
    }
    // A line without a comma is field 1 as a whole, even with an unclosed quote, so fldUnquoteStr
    // can report it.
    if (n == 1 && !sawSeparator) {
        start = 0;
        end = trimmed.size();
        found = true;
    }
    if (!found || end <= start)
        return fldUnquoteStr({}, sink);
    return fldUnquoteStr(trimmed.substr(start, end - start), sink);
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
