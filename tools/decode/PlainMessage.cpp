#include "decode/PlainMessage.h"

#include "decode/BodyText.h"
#include "decode/GObjectPtr.h"
#include "decode/MimeText.h"

#include <gmime/gmime.h>

#include <algorithm>
#include <string>
#include <vector>

namespace decode {

namespace {

// The headers a message's texts depend on, each as it stands (continuation lines
// included, line ends as "\n"); set once.
struct PartHeaders {
    std::optional<std::string> messageId;
    std::optional<std::string> date;
    std::optional<std::string> contentType;
    std::optional<std::string> transferEncoding;
};

bool isNameCharacter(char c)
{
    return c >= '!' && c <= '~' && c != ':';
}

bool isPlainAscii(std::string_view line)
{
    return std::all_of(line.begin(), line.end(), [](char c) { return c == '\t' || (c >= ' ' && c <= '~'); });
}

bool equalIgnoringCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && g_ascii_strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// The header block, and where the body begins; nothing for a block of any but plain
// "Name: value" lines, continuation lines and an empty line ending it, or where a header
// the texts depend on stands twice.
std::optional<PartHeaders> readHeaders(std::string_view bytes, std::size_t &bodyStart, bool mayBeEmpty)
{
    PartHeaders headers;
    std::optional<std::string> *current = nullptr; // the header continuation lines go to
    bool inHeader = false;
    for (std::size_t pos = 0;;) {
        const std::size_t end = bytes.find('\n', pos);
        if (end == std::string_view::npos)
            return std::nullopt; // no body: left to GMime
        std::string_view line = bytes.substr(pos, end - pos);
        pos = end + 1;
        if (line.ends_with('\r'))
            line.remove_suffix(1);
        if (!isPlainAscii(line))
            return std::nullopt;
        if (line.empty()) {
            if (!inHeader && !mayBeEmpty)
                return std::nullopt; // no headers at all
            bodyStart = pos;
            return headers;
        }
        if (line.front() == ' ' || line.front() == '\t') {
            if (!inHeader)
                return std::nullopt;
            if (current)
                **current += "\n" + std::string(line);
            continue;
        }
        const std::size_t colon = line.find(':');
        if (colon == 0 || colon == std::string_view::npos
            || !std::all_of(line.begin(), line.begin() + static_cast<std::ptrdiff_t>(colon), isNameCharacter))
            return std::nullopt;
        inHeader = true;
        const std::string_view name = line.substr(0, colon);
        current = nullptr;
        for (auto [known, slot] : {std::pair{"Message-Id", &headers.messageId}, std::pair{"Date", &headers.date},
                                   std::pair{"Content-Type", &headers.contentType},
                                   std::pair{"Content-Transfer-Encoding", &headers.transferEncoding}}) {
            if (!equalIgnoringCase(name, known))
                continue;
            if (slot->has_value())
                return std::nullopt; // which one counts is GMime's to say
            *slot = std::string(line.substr(colon + 1));
            current = slot;
        }
    }
}

struct GFree {
    void operator()(char *text) const { g_free(text); }
};

std::string unfolded(const std::string &value)
{
    const std::unique_ptr<char, GFree> text(g_mime_utils_header_unfold(value.c_str()));
    return text ? std::string(text.get()) : std::string();
}

// The body with its transfer encoding undone; nothing for an encoding read elsewhere.
std::optional<std::string> decodedBody(std::string_view body, const std::optional<std::string> &encodingHeader)
{
    const GMimeContentEncoding encoding = encodingHeader
                                              ? g_mime_content_encoding_from_string(unfolded(*encodingHeader).c_str())
                                              : GMIME_CONTENT_ENCODING_DEFAULT;
    switch (encoding) {
    case GMIME_CONTENT_ENCODING_DEFAULT:
    case GMIME_CONTENT_ENCODING_7BIT:
    case GMIME_CONTENT_ENCODING_8BIT:
    case GMIME_CONTENT_ENCODING_BINARY: return std::string(body);
    case GMIME_CONTENT_ENCODING_BASE64: return decodedContent(body, encoding);
    case GMIME_CONTENT_ENCODING_QUOTEDPRINTABLE: return decodedContent(withoutTrailingBlanks(body), encoding);
    default: return std::nullopt; // uuencode and the like
    }
}

bool isTokenCharacter(char c)
{
    return c > ' ' && c <= '~' && std::string_view("()<>@,;:\\\"/[]?=").find(c) == std::string_view::npos;
}

// A Content-Type as GMime reads it: type, subtype and parameters. The plain form that
// mail programs write ("type/subtype; name=value; name=\"value\"") is read here, as a
// GMime object per part would cost more than the rest of the reading; any other form
// (comments, escapes, continued or encoded parameters, a parameter twice, stray text)
// by GMime's own parser.
class ContentType {
public:
    // text/plain for a part without the header.
    explicit ContentType(const std::optional<std::string> &header)
    {
        if (!header) {
            type_ = "text";
            subtype_ = "plain";
        } else if (const std::string text = unfolded(*header); !readPlainly(text)) {
            readByGMime(text);
        }
    }

    // Whether it is type/subtype, either "*" for any.
    bool is(std::string_view type, std::string_view subtype) const
    {
        return (type == "*" || equalIgnoringCase(type, type_))
               && (subtype == "*" || equalIgnoringCase(subtype, subtype_));
    }

    // The parameter's value, nullptr when it has none.
    const char *parameter(std::string_view name) const
    {
        for (const auto &[given, value] : parameters_)
            if (equalIgnoringCase(given, name))
                return value.c_str();
        return nullptr;
    }

    bool parameterIs(std::string_view name, const char *value) const
    {
        const char *given = parameter(name);
        return given && g_ascii_strcasecmp(given, value) == 0;
    }

private:
    bool readPlainly(std::string_view text)
    {
        const auto skipSpace = [&] {
            while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
                text.remove_prefix(1);
        };
        const auto token = [&] {
            const auto length
                = static_cast<std::size_t>(std::find_if_not(text.begin(), text.end(), isTokenCharacter) - text.begin());
            std::string word(text.substr(0, length));
            text.remove_prefix(length);
            return word;
        };
        skipSpace();
        type_ = token();
        if (type_.empty() || !text.starts_with('/'))
            return false;
        text.remove_prefix(1);
        subtype_ = token();
        if (subtype_.empty())
            return false;
        for (;;) {
            skipSpace();
            if (text.empty())
                return true;
            if (!text.starts_with(';'))
                return false;
            text.remove_prefix(1);
            skipSpace();
            std::string name = token();
            if (name.empty() || name.find('*') != std::string::npos || parameter(name) || !text.starts_with('='))
                return false;
            text.remove_prefix(1);
            std::string value;
            if (text.starts_with('"')) {
                const std::size_t close = text.find('"', 1);
                if (close == std::string_view::npos)
                    return false;
                value = std::string(text.substr(1, close - 1));
                if (value.find('\\') != std::string::npos || value.find("=?") != std::string::npos)
                    return false;
                text.remove_prefix(close + 1);
            } else {
                value = token();
                if (value.empty())
                    return false;
            }
            parameters_.emplace_back(std::move(name), std::move(value));
        }
    }

    void readByGMime(const std::string &text)
    {
        parameters_.clear();
        const GObjectPtr<GMimeContentType> parsed(g_mime_content_type_parse(nullptr, text.c_str()));
        const auto copy = [](const char *value) { return value ? std::string(value) : std::string(); };
        type_ = copy(g_mime_content_type_get_media_type(parsed.get()));
        subtype_ = copy(g_mime_content_type_get_media_subtype(parsed.get()));
        GMimeParamList *list = g_mime_content_type_get_parameters(parsed.get());
        for (int i = 0; list && i < g_mime_param_list_length(list); ++i) {
            GMimeParam *param = g_mime_param_list_get_parameter_at(list, i);
            std::string name = copy(g_mime_param_get_name(param));
            if (!parameter(name)) // the first stands, as GMime looks parameters up
                parameters_.emplace_back(std::move(name), copy(g_mime_param_get_value(param)));
        }
    }

    std::string type_;
    std::string subtype_;
    std::vector<std::pair<std::string, std::string>> parameters_;
};

bool encodingIsIdentity(const std::optional<std::string> &encodingHeader)
{
    if (!encodingHeader)
        return true;
    const GMimeContentEncoding encoding = g_mime_content_encoding_from_string(unfolded(*encodingHeader).c_str());
    return encoding == GMIME_CONTENT_ENCODING_DEFAULT || encoding == GMIME_CONTENT_ENCODING_7BIT
           || encoding == GMIME_CONTENT_ENCODING_8BIT || encoding == GMIME_CONTENT_ENCODING_BINARY;
}

struct PartText {
    std::string text;
    bool html = false;
};

// One text part's text as textsOfMessage makes it; nothing for a part that is no text,
// needs converting, or is over the limit.
std::optional<PartText> textOfPart(const ContentType &type, const PartHeaders &headers, std::string_view content,
                                   std::size_t partLimit)
{
    if (content.size() > partLimit || !type.is("text", "*") || !charsetWritesAscii(type.parameter("charset")))
        return std::nullopt;
    std::optional<std::string> text = decodedBody(content, headers.transferEncoding);
    if (!text)
        return std::nullopt;
    if (type.is("text", "html"))
        return PartText{htmlToText(*text), true};
    if (type.parameterIs("format", "flowed"))
        *text = unflowText(*text, type.parameterIs("delsp", "yes"));
    return PartText{std::move(*text), false};
}

// The contents of a multipart's parts, each with its headers, the line end before each
// boundary line left out (it belongs to the boundary). Nothing unless every boundary line
// is exactly "--boundary" or, once and last, "--boundary--", no other line begins with
// "--boundary", at least one part stands between them, and the boundary lines and the
// line ends before them all end alike (CR LF or LF): GMime takes the boundary's own line
// end as the one before it, and so cuts a byte of content where they differ.
std::optional<std::vector<std::string_view>> partsOf(std::string_view body, std::string_view boundary)
{
    const std::string open = "--" + std::string(boundary);
    const std::string close = open + "--";
    std::vector<std::string_view> parts;
    std::optional<std::size_t> partStart; // where the part being read began
    std::optional<bool> crlf; // how the boundary lines end
    const auto endsAlike = [&](bool withCr) {
        if (!crlf)
            crlf = withCr;
        return *crlf == withCr;
    };
    bool closed = false;
    for (std::size_t pos = 0; pos < body.size();) {
        std::size_t end = body.find('\n', pos);
        const std::size_t next = end == std::string_view::npos ? body.size() : end + 1;
        if (end == std::string_view::npos)
            end = body.size();
        std::string_view line = body.substr(pos, end - pos);
        if (line.ends_with('\r'))
            line.remove_suffix(1);
        if (line.starts_with(open)) {
            if (closed || (line != open && line != close) || end == body.size()
                || !endsAlike(end > pos && body[end - 1] == '\r'))
                return std::nullopt;
            if (partStart) {
                // The line end before the boundary belongs to it.
                if (pos == *partStart)
                    return std::nullopt; // a part without a line
                const bool withCr = pos - *partStart >= 2 && body[pos - 2] == '\r';
                if (!endsAlike(withCr))
                    return std::nullopt;
                parts.push_back(body.substr(*partStart, pos - *partStart - (withCr ? 2 : 1)));
            }
            closed = line == close;
            partStart = next;
        }
        pos = next;
    }
    if (!closed || parts.empty())
        return std::nullopt;
    return parts;
}

}

std::optional<MessageTexts> textsOfPlainMessage(std::string_view bytes, std::size_t partLimit)
{
    std::size_t bodyStart = 0;
    const std::optional<PartHeaders> headers = readHeaders(bytes, bodyStart, false);
    if (!headers)
        return std::nullopt;
    for (const std::optional<std::string> &identity : {headers->messageId, headers->date})
        if (identity && identity->find("=?") != std::string::npos)
            return std::nullopt; // encoded words: GMime decodes them
    const std::string_view body = bytes.substr(bodyStart);
    const ContentType type(headers->contentType);

    MessageTexts texts;
    texts.messageId = headerValue(headers->messageId ? headers->messageId->c_str() : nullptr);
    texts.date = headerValue(headers->date ? headers->date->c_str() : nullptr);
    if (!type.is("multipart", "*")) {
        std::optional<PartText> text = textOfPart(type, *headers, body, partLimit);
        if (!text)
            return std::nullopt;
        texts.texts.push_back(std::move(text->text));
        return texts;
    }
    if (!type.is("multipart", "alternative") && !type.is("multipart", "mixed"))
        return std::nullopt;
    const char *boundary = type.parameter("boundary");
    const std::optional<std::vector<std::string_view>> contents = boundary ? partsOf(body, boundary) : std::nullopt;
    if (!contents || !encodingIsIdentity(headers->transferEncoding))
        return std::nullopt;
    std::vector<std::string> html;
    for (const std::string_view content : *contents) {
        std::size_t partBodyStart = 0;
        const std::optional<PartHeaders> partHeaders = readHeaders(content, partBodyStart, true);
        if (!partHeaders)
            return std::nullopt;
        std::optional<PartText> text
            = textOfPart(ContentType(partHeaders->contentType), *partHeaders, content.substr(partBodyStart), partLimit);
        if (!text)
            return std::nullopt;
        (text->html ? html : texts.texts).push_back(std::move(text->text));
    }
    for (std::string &text : html)
        texts.texts.push_back(std::move(text));
    return texts;
}
}
