#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace decode {

// One message of an mbox: where its bytes are (after its "From " line, up to the next
// one), or why what follows a "From " line is no message.
struct MboxSpan {
    std::size_t index = 0; // from 1, counting every separating "From " line
    std::uint64_t begin = 0;
    std::uint64_t end = 0;
    std::string failure{}; // empty for a message
    // Of a message: a doubt about where it ends, said to the seller although it is read.
    std::string note{};
};

// Reads up to size bytes at offset into buffer; how many it read (0 at the end).
using ReadAt = std::function<std::size_t(std::uint64_t offset, char *buffer, std::size_t size)>;

// Splits an mbox into its messages, reading it front to back in pieces, so that a file
// of any size and any lines takes bounded memory and linear time. A message starts at a
// "From " line at the start of the file, or one that has the shape of a separator (a
// sender, then a date: asctime's, RFC 5322's or ISO 8601's), followed by a header line.
// Mail programs leave a blank line before it; where one did not, the line still
// separates when a header line follows it, and otherwise stays in its message, which
// gets a note saying so.
// Such a line in an old-style mbox body that was not escaped, "From what I saw", is no
// separator and stays in its message. A separator that no header line follows gives a
// span with a failure, and splitting goes on at the next separator.
void splitMbox(const ReadAt &readAt, const std::function<void(const MboxSpan &)> &onSpan);

// A message of an mbox as it was before the mbox escaped it: one ">" taken off each line
// that begins with one or more ">" and then "From " (mboxrd; in the older mboxo, only
// the lines of a single ">", which reads the same).
std::string unescapeMboxMessage(std::string_view message);

// Whether a line (without its line end) has the shape of an mbox separator.
bool isMboxSeparator(std::string_view line);

}
