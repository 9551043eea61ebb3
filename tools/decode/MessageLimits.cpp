#include "decode/MessageLimits.h"

#include <algorithm>
#include <cctype>

namespace decode {

namespace {

// Enough of a line to tell a boundary (at most 70 characters, RFC 2046) or a header name.
constexpr std::size_t LookedAt = 256;
// A Content-Type header longer than this names no boundary a mail program wrote.
constexpr std::size_t LongestContentType = 4096;

bool startsWithNoCase(std::string_view text, std::string_view prefix)
{
    return text.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
               return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
           });
}

std::string lowered(std::string_view text)
{
    std::string out(text);
    for (char &c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// The boundary parameter of a Content-Type value, or empty.
std::string boundaryOf(const std::string &contentType)
{
    const std::string lower = lowered(contentType);
    std::size_t at = lower.find("boundary=");
    if (at == std::string::npos || lower.find("multipart/") == std::string::npos)
        return {};
    at += 9;
    if (at < contentType.size() && contentType[at] == '"') {
        const std::size_t end = contentType.find('"', at + 1);
        return end == std::string::npos ? std::string() : contentType.substr(at + 1, end - at - 1);
    }
    std::size_t end = at;
    while (end < contentType.size() && contentType[end] != ';' && contentType[end] != ' ' && contentType[end] != '\t'
           && contentType[end] != '\r')
        ++end;
    return contentType.substr(at, end - at);
}

bool namesEnclosedMessage(const std::string &contentType)
{
    const std::string lower = lowered(contentType);
    const std::size_t start = lower.find_first_not_of(" \t");
    return start != std::string::npos
           && (lower.compare(start, 14, "message/rfc822") == 0 || lower.compare(start, 14, "message/global") == 0);
}

std::string_view withoutLineEnd(std::string_view line)
{
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
        line.remove_suffix(1);
    return line;
}

}

MessageShapeCheck::MessageShapeCheck(const MessageLimits &limits)
    : limits_(limits)
{
}

void MessageShapeCheck::refuse(std::string reason)
{
    if (!problem_)
        problem_ = std::move(reason);
}

void MessageShapeCheck::feed(std::string_view bytes)
{
    while (!bytes.empty() && !problem_) {
        const std::size_t end = bytes.find('\n');
        const std::size_t take = end == std::string_view::npos ? bytes.size() : end;
        if (pending_.size() < LookedAt)
            pending_.append(bytes.substr(0, std::min(take, LookedAt - pending_.size())));
        pendingLength_ += take;
        if (inHeaders_) {
            headerBytes_ += take + (end == std::string_view::npos ? 0 : 1);
            if (headerBytes_ > limits_.headerBytes)
                refuse("its headers are larger than " + std::to_string(limits_.headerBytes >> 10) + " KiB: not read");
        }
        if (end == std::string_view::npos)
            return;
        line(pending_, pendingLength_);
        pending_.clear();
        pendingLength_ = 0;
        bytes.remove_prefix(end + 1);
    }
}

void MessageShapeCheck::line(std::string_view start, std::size_t length)
{
    if (inHeaders_)
        headerLine(start, length);
    else if (start.starts_with("--") && !levels_.empty())
        boundaryLine(start);
}

void MessageShapeCheck::headerLine(std::string_view start, std::size_t length)
{
    const std::string_view text = withoutLineEnd(start);
    if (text.empty() && length <= 1) {
        endOfHeaders();
        return;
    }
    const bool folded = !start.empty() && (start.front() == ' ' || start.front() == '\t');
    if (folded) {
        if (inContentType_ && contentType_.size() < LongestContentType)
            contentType_.append(text);
        return;
    }
    if (startsWithNoCase(start, "content-type:")) {
        inContentType_ = true;
        contentType_ = std::string(text.substr(13));
    } else {
        inContentType_ = false;
    }
}

void MessageShapeCheck::endOfHeaders()
{
    inHeaders_ = false;
    inContentType_ = false;
    const std::string boundary = boundaryOf(contentType_);
    const bool enclosed = namesEnclosedMessage(contentType_);
    contentType_.clear();
    if (boundary.empty() && !enclosed)
        return;
    levels_.push_back({boundary});
    if (levels_.size() > limits_.depth)
        refuse("its parts are nested more than " + std::to_string(limits_.depth) + " deep: not read");
    if (enclosed)
        inHeaders_ = true; // the enclosed message's own headers come next
}

void MessageShapeCheck::boundaryLine(std::string_view start)
{
    const std::string_view text = withoutLineEnd(start.substr(2));
    for (std::size_t i = levels_.size(); i-- > 0;) {
        const std::string &boundary = levels_[i].boundary;
        if (boundary.empty() || !text.starts_with(boundary))
            continue;
        const std::string_view rest = text.substr(boundary.size());
        if (rest != "" && rest != "--")
            continue;
        levels_.resize(i + 1); // closes whatever was open inside this multipart
        if (rest == "--") {
            levels_.pop_back();
            return;
        }
        if (++parts_ > limits_.parts)
            refuse("it has more than " + std::to_string(limits_.parts) + " parts: not read");
        inHeaders_ = true;
        return;
    }
}

std::optional<std::string> MessageShapeCheck::finish()
{
    if (!pending_.empty() || pendingLength_ > 0)
        feed("\n");
    return problem_;
}

std::optional<std::string> messageOverLimit(std::string_view message, const MessageLimits &limits)
{
    MessageShapeCheck check(limits);
    check.feed(message);
    return check.finish();
}

}
