#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace smtp {

struct HeaderField {
    std::string name;
    std::string value;
};

// The bytes that follow DATA, ready for the wire, or why the message cannot go.
struct MessageData {
    std::string bytes; // headers, blank line, body, and the "." line that ends the data
    std::string error; // empty when the message can be sent
};

// RFC 5322 §2.1.1: a line holds at most 998 characters before its CR LF.
inline constexpr std::size_t MaxLineLength = 998;

// Builds the DATA content of one message: the headers in the order given, a "Date"
// header with dateText after them when none is given, a blank line, the body with
// every line end made CR LF and every line that begins with "." given one more
// (RFC 5321 §4.5.2), and the final ".". Header texts with line breaks and lines
// longer than MaxLineLength are refused rather than folded or cut by some relay.
MessageData buildMessageData(const std::vector<HeaderField> &headers, std::string_view body, std::string_view dateText);

}
