#include "decode/MessageLimits.h"

#include "decode/GObjectPtr.h"
#include "decode/MimeText.h"

#include <gmime/gmime.h>

#include <algorithm>

namespace decode {

namespace {

// Enough of a body line to tell it from a boundary line: the boundary, "--" twice and
// room for blanks after it (a longer line that still matches is counted as one).
constexpr std::size_t LookedAtBeyondBoundary = 64;
// What GMime holds for one header field and for one part besides their bytes, measured
// with messages of 10,000 tiny headers (about 490 bytes each) and of 1000 tiny parts
// (about 1.5 KiB each), rounded up.
constexpr std::size_t CostPerHeader = 640;
constexpr std::size_t CostPerPart = 2048;

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && (isBlank(text.front()) || text.front() == '\r' || text.front() == '\n'))
        text.remove_prefix(1);
    while (!text.empty() && (isBlank(text.back()) || text.back() == '\r' || text.back() == '\n'))
        text.remove_suffix(1);
    return text;
}

bool equalNoCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && g_ascii_strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// A header field split as GMime's parser splits it: the name runs to the colon, blanks
// may stand between it and the colon, but not inside it, nor control characters. Nothing
// for a line the parser ignores as no header.
std::optional<std::pair<std::string_view, std::string_view>> splitField(std::string_view field)
{
    bool blank = false;
    for (std::size_t i = 0; i < field.size(); ++i) {
        const auto c = static_cast<unsigned char>(field[i]);
        if (c == ':')
            return std::pair{trimmed(field.substr(0, i)), field.substr(i + 1)};
        if (isBlank(static_cast<char>(c)))
            blank = true;
        else if (blank || c < ' ' || c == 0x7F)
            return std::nullopt;
    }
    return std::nullopt;
}

bool containsNoCase(std::string_view text, std::string_view word)
{
    return std::search(text.begin(), text.end(), word.begin(), word.end(),
                       [](char a, char b) { return g_ascii_tolower(a) == g_ascii_tolower(b); })
           != text.end();
}

GObjectPtr<GMimeContentType> parsedType(const std::string &value)
{
    return GObjectPtr<GMimeContentType>(g_mime_content_type_parse(nullptr, value.c_str()));
}

bool isEnclosedMessage(GMimeContentType *type)
{
    for (const char *subtype : {"rfc822", "rfc2822", "global", "news"})
        if (g_mime_content_type_is_type(type, "message", subtype))
            return true;
    return false;
}

// Whether GMime's parser could have failed to read the type, and so taken the default.
bool typeMayBeUnread(GMimeContentType *type, const std::string &value)
{
    return g_mime_content_type_is_type(type, "application", "octet-stream")
           && g_ascii_strcasecmp(std::string(trimmed(value)).c_str(), "application/octet-stream") != 0;
}

std::string_view withoutLineEnd(std::string_view line)
{
    while (!line.empty() && (line.back() == '\r' || isBlank(line.back())))
        line.remove_suffix(1);
    return line;
}

}

MessageShapeCheck::MessageShapeCheck(const MessageLimits &limits)
    : limits_(limits)
{
    initialiseMime(); // for GMime's own Content-Type parser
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
        // A header line is looked at whole, as its block's bytes are bounded; of a body
        // line only what a boundary line can hold.
        std::size_t lookedAt = std::string::npos;
        if (!inHeaders_) {
            lookedAt = LookedAtBeyondBoundary;
            for (const Level &level : levels_)
                for (const std::string &boundary : level.boundaries)
                    lookedAt = std::max(lookedAt, boundary.size() + LookedAtBeyondBoundary);
        }
        if (inHeaders_) {
            headerBytes_ += take + (end == std::string_view::npos ? 0 : 1);
            if (headerBytes_ > limits_.headerBytes) {
                refuse("its headers are larger than " + std::to_string(limits_.headerBytes >> 10) + " KiB: not read");
                return;
            }
        }
        if (end != std::string_view::npos && pendingLength_ == 0) {
            line(bytes.substr(0, std::min(take, lookedAt))); // a whole line in this piece: no copy
        } else {
            if (pending_.size() < lookedAt)
                pending_.append(bytes.substr(0, std::min(take, lookedAt - pending_.size())));
            pendingLength_ += take;
            if (end == std::string_view::npos)
                return;
            line(pending_);
            pending_.clear();
            pendingLength_ = 0;
        }
        bytes.remove_prefix(end + 1);
    }
}

void MessageShapeCheck::line(std::string_view text)
{
    if (!inHeaders_) {
        if (text.starts_with("--"))
            boundaryLine(text);
        return;
    }
    if (text.empty() || text == "\r") {
        endOfField();
        endOfHeaders();
        return;
    }
    // A boundary where headers are expected ends a part all the same; the block goes on
    // being read, so that whatever it declares is counted too.
    if (text.starts_with("--") && boundaryLine(text))
        return;
    if (text.ends_with('\r'))
        text.remove_suffix(1);
    if (isBlank(text.front()) && inField_) {
        if (keepingField_)
            field_.append(text); // unfolded: the line break goes, the blank stays
        return;
    }
    endOfField();
    inField_ = true;
    // The parser finds a field's name on its first line: only the fields counting needs are kept.
    const auto split = splitField(text);
    keepingField_
        = split
          && (equalNoCase(split->first, "Content-Type") || equalNoCase(split->first, "Content-Transfer-Encoding"));
    if (keepingField_)
        field_.assign(text);
    if (++headerFields_ > limits_.headers)
        refuse("it has more than " + std::to_string(limits_.headers) + " header fields: not read");
}

void MessageShapeCheck::endOfField()
{
    if (keepingField_)
        headerField(field_);
    field_.clear();
    inField_ = false;
    keepingField_ = false;
}

void MessageShapeCheck::headerField(std::string_view field)
{
    const auto split = splitField(field);
    if (!split)
        return;
    const auto [name, value] = *split;
    if (equalNoCase(name, "Content-Type")) {
        contentTypes_.emplace_back(value);
    } else if (equalNoCase(name, "Content-Transfer-Encoding")) {
        const GMimeContentEncoding encoding = g_mime_content_encoding_from_string(std::string(trimmed(value)).c_str());
        encodedContent_ = encoding == GMIME_CONTENT_ENCODING_BASE64
                          || encoding == GMIME_CONTENT_ENCODING_QUOTEDPRINTABLE
                          || encoding == GMIME_CONTENT_ENCODING_UUENCODE;
    }
}

void MessageShapeCheck::endOfHeaders()
{
    inHeaders_ = false;
    // The parser takes the type, and the boundary, from the last Content-Type of the
    // block; every boundary any of them names is looked for, to count the most parts.
    Level level;
    bool multipart = false;
    bool enclosed = false;
    const bool inDigest = !levels_.empty() && levels_.back().digest;
    for (std::size_t i = 0; i < contentTypes_.size(); ++i) {
        // A type that names neither can be neither, however it is spelled: no need to
        // build GMime's object for it (in a digest, one it cannot read is a message).
        if (!inDigest && !containsNoCase(contentTypes_[i], "multipart") && !containsNoCase(contentTypes_[i], "message"))
            continue;
        const GObjectPtr<GMimeContentType> type = parsedType(contentTypes_[i]);
        if (!type)
            continue;
        if (const char *boundary = g_mime_content_type_get_parameter(type.get(), "boundary"); boundary && *boundary)
            level.boundaries.emplace_back(boundary);
        if (g_mime_content_type_is_type(type.get(), "multipart", "digest"))
            level.digest = true;
        if (i + 1 == contentTypes_.size()) {
            multipart = g_mime_content_type_is_type(type.get(), "multipart", "*");
            enclosed = isEnclosedMessage(type.get()) || (inDigest && typeMayBeUnread(type.get(), contentTypes_[i]));
        }
    }
    // A digest's part without a type is an enclosed message.
    if (contentTypes_.empty() && inDigest)
        enclosed = true;
    if (encodedContent_)
        enclosed = false; // read as a leaf, its content unparsed
    contentTypes_.clear();
    encodedContent_ = false;
    if (multipart) {
        if (level.boundaries.empty())
            return; // no part boundary: everything is its preface
        levels_.push_back(std::move(level));
    } else if (enclosed) {
        levels_.push_back(Level{});
        inHeaders_ = true; // the enclosed message's own headers come next
    } else {
        return;
    }
    if (levels_.size() > limits_.depth)
        refuse("its parts are nested more than " + std::to_string(limits_.depth) + " deep: not read");
}

bool MessageShapeCheck::boundaryLine(std::string_view line)
{
    const std::string_view text = withoutLineEnd(line.substr(2));
    for (std::size_t i = levels_.size(); i-- > 0;) {
        for (const std::string &boundary : levels_[i].boundaries) {
            if (!text.starts_with(boundary))
                continue;
            const std::string_view rest = text.substr(boundary.size());
            if (rest != "" && rest != "--")
                continue;
            levels_.resize(i + 1); // closes whatever was open inside this multipart
            if (rest == "--") {
                levels_.pop_back();
                return true;
            }
            if (++parts_ > limits_.parts)
                refuse("it has more than " + std::to_string(limits_.parts) + " parts: not read");
            if (!inHeaders_) {
                inHeaders_ = true;
                endOfField();
            }
            return true;
        }
    }
    return false;
}

std::optional<std::string> MessageShapeCheck::finish()
{
    if (!pending_.empty() || pendingLength_ > 0)
        feed("\n");
    if (inHeaders_ && inField_ && !problem_) {
        endOfField(); // headers cut off by the end: the parser ends the block there
        endOfHeaders();
    }
    return problem_;
}

std::size_t MessageShapeCheck::parsedCost(std::size_t messageBytes) const
{
    return messageBytes + headerFields_ * CostPerHeader + parts_ * CostPerPart;
}

std::optional<std::string> messageOverLimit(std::string_view message, const MessageLimits &limits)
{
    MessageShapeCheck check(limits);
    check.feed(message);
    return check.finish();
}

}
