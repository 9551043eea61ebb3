/*
 * Cuts server bytes into SMTP replies: feed splits its buffer at each LF, dropping a CR just
 * before it, and passes each line to takeLine. takeLine checks the code and separator and adds the
 * text to the reply being built, until a space or a bare code ends it. next hands out finished
 * replies oldest first. The first broken rule goes to fail, which records the error and clears the
 * buffer, after which feed ignores all input.
 */
#include "smtp/ReplyParser.h"

namespace smtp {

std::string SmtpReply::text() const
{
    std::string joined;
    for (const std::string &line : lines) {
        // A space goes between lines but not around an empty one: {"a", "", "b"} gives "a b".
        if (!joined.empty() && !line.empty())
            joined += ' ';
        joined += line;
    }
    return joined;
}

namespace {

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// A whole three-digit reply code at the start of the line.
bool hasCompleteCode(std::string_view line)
{
    return line.size() >= 3 && isDigit(line[0]) && isDigit(line[1]) && isDigit(line[2]);
}

// Keeps a line printable for a message box: control bytes become '?', and it is cut short.
std::string printable(std::string_view line)
{
    std::string out;
    // A 100-byte line keeps its first 80 bytes, followed by "...".
    for (char c : line.substr(0, 80))
        out += (static_cast<unsigned char>(c) < 32 || c == 127) ? '?' : c;
    if (line.size() > 80)
        out += "...";
    return out;
}

}

void ReplyParser::feed(std::string_view bytes)
{
    if (failed())
        return;
    pending_.append(bytes);
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = pending_.find('\n', start);
        if (end == std::string::npos)
            break;
        std::size_t lineEnd = end;
        if (lineEnd > start && pending_[lineEnd - 1] == '\r')
            --lineEnd;
        takeLine(pending_.substr(start, lineEnd - start));
        start = end + 1;
        // Stops at once, so no line after a bad one reaches takeLine.
        if (failed())
            return;
    }
    // The unfinished tail waits for the next feed; if the tail alone passes MaxLineLength, the
    // parser fails without waiting for its line end.
    pending_.erase(0, start);
    if (pending_.size() > MaxLineLength)
        fail("a reply line is too long", pending_);
}

std::optional<SmtpReply> ReplyParser::next()
{
    if (ready_.empty())
        return std::nullopt;
    SmtpReply reply = std::move(ready_.front());
    ready_.pop_front();
    return reply;
}

void ReplyParser::takeLine(std::string line)
{
    if (line.size() > MaxLineLength)
        return fail("a reply line is too long", line);
    // Only classes 2 to 5 count as replies, so "150 x" is refused.
    const bool codeOk = line.size() >= 3 && isDigit(line[0]) && isDigit(line[1]) && isDigit(line[2]) && line[0] >= '2'
                        && line[0] <= '5';
    if (!codeOk)
        return fail("the server's reply is not SMTP", line);
    // A bare "250" ends a reply, as if a space followed the code.
    const char separator = line.size() > 3 ? line[3] : ' ';
    if (separator != ' ' && separator != '-')
        return fail("the server's reply is not SMTP", line);

    const int code = (line[0] - '0') * 100 + (line[1] - '0') * 10 + (line[2] - '0');
    if (inReply_ && code != building_.code)
        return fail("the server changed the reply code within one reply", line);
    if (!inReply_) {
        building_ = SmtpReply{code, {}};
        inReply_ = true;
    }
    // The text starts after the separator, so "250-" and "250" both add an empty line.
    building_.lines.push_back(line.size() > 4 ? line.substr(4) : std::string());
    // The line is stored before the check, so a reply's 201st line fails it.
    if (building_.lines.size() > MaxReplyLines)
        return fail("the server's reply has too many lines", line);
    if (separator == ' ') {
        ready_.push_back(std::move(building_));
        building_ = SmtpReply{};
        inReply_ = false;
    }
}

void ReplyParser::fail(const std::string &why, std::string_view line)
{
    // The class of a reply counts only where a whole three-digit code stood: a bare "2"
    // is no acceptance.
    if (inReply_)
        failedClass_ = static_cast<char>('0' + building_.code / 100);
    else if (hasCompleteCode(line))
        failedClass_ = line[0];
    error_ = why + ": \"" + printable(line) + "\"";
    pending_.clear();
}

}
