#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

// Comma-separated fields and multi-line texts, on byte strings. White space is any
// byte from 0 to 32.

// Where the field routines report a problem the user should see; the program
// shows it in the simple message box and goes on.
using MessageSink = std::function<void(const std::string &)>;

// Trims the text and writes it as one double-quoted field, inner quotes doubled.
std::string fldQuoteStr(std::string_view text);

// The trimmed text with its quoting removed. An unclosed quote or bytes after the
// closing quote are reported through the sink; the text read so far is returned.
std::string fldUnquoteStr(std::string_view text, const MessageSink &sink);

// Field n (counted from 1) of a comma-separated line, unquoted; empty when there is
// no such field. A line that begins with a comma has an empty first field.
std::string fldGetField(std::string_view line, int n, const MessageSink &sink);

// The lines joined with CR LF between them, none after the last.
std::string joinLines(const std::vector<std::string> &lines);

// Removes white space (bytes 0 to 32) from both ends.
std::string_view trimWhiteSpace(std::string_view text);
