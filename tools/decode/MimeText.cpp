/*
 * Turns a message's MIME bytes into the candidate texts the decoder searches. GMime parses the
 * bytes, and a depth-first walk collects text parts from nested multiparts and enclosed messages,
 * undoing transfer encoding and converting wide charsets to UTF-8. Plain texts come first, then
 * HTML texts rendered as text. textsOfMimeBytes calls initialiseMime itself; that setup runs the
 * same walk once on a sample message, so GObject classes exist before other threads parse. Header
 * values have whitespace runs collapsed and go through windows1252ToUtf8 when they are not valid
 * UTF-8.
 */
#include "decode/MimeText.h"

#include "decode/BodyText.h"
#include "decode/GObjectPtr.h"
#include "decode/OrderReport.h"

#include <gmime/gmime.h>

#include <memory>
#include <mutex>
#include <string_view>

namespace decode {

namespace {

// Lets unique_ptr release strings that GLib or GMime hand over with ownership, through g_free.
struct GFree {
    void operator()(char *text) const { g_free(text); }
};

// A missing content type counts as no match rather than being dereferenced.
bool isType(GMimeObject *object, const char *type, const char *subtype)
{
    GMimeContentType *contentType = g_mime_object_get_content_type(object);
    return contentType && g_mime_content_type_is_type(contentType, type, subtype);
}

// Compares case-insensitively. A missing parameter counts as no match, so a part without
// format=flowed stays as it is.
bool parameterIs(GMimeObject *object, const char *name, std::string_view value)
{
    const char *given = g_mime_object_get_content_type_parameter(object, name);
    return given && g_ascii_strcasecmp(given, std::string(value).c_str()) == 0;
}

// The part's encoded size when its stream knows it, else 0.
std::size_t encodedSize(GMimePart *part)
{
    GMimeDataWrapper *content = g_mime_part_get_content(part);
    GMimeStream *stream = content ? g_mime_data_wrapper_get_stream(content) : nullptr;
    // An unknown length (-1) and an empty stream both give 0, so such a part is never counted as
    // too large.
    const gint64 length = stream ? g_mime_stream_length(stream) : -1;
    return length > 0 ? static_cast<std::size_t>(length) : 0;
}

bool asciiCompatible(GMimeTextPart *part)
{
    return charsetWritesAscii(g_mime_text_part_get_charset(part));
}

// Copies from the stream's start, since an earlier read would leave it positioned elsewhere. The
// string is built before copy is destroyed, because destroying the memory stream frees bytes.
std::string streamBytes(GMimeStream *stream)
{
    GByteArray *bytes = g_byte_array_new();
    const GObjectPtr<GMimeStream> copy(g_mime_stream_mem_new_with_byte_array(bytes)); // owns bytes
    g_mime_stream_reset(stream);
    g_mime_stream_write_to_stream(stream, copy.get());
    return std::string(reinterpret_cast<const char *>(bytes->data), bytes->len);
}

// A quoted-printable part's content decoded as RFC 2045 6.7 says, blanks at line ends
// deleted first (GMime's decoder keeps a soft break followed by blanks as text).
std::string quotedPrintableTextOf(GMimeTextPart *part, GMimeDataWrapper *content)
{
    // Decodes the raw encoded bytes itself rather than through the data wrapper, so that trailing
    // blanks go before soft breaks are joined.
    const std::string decoded
        = decodedContent(withoutTrailingBlanks(streamBytes(g_mime_data_wrapper_get_stream(content))),
                         GMIME_CONTENT_ENCODING_QUOTEDPRINTABLE);
    // For ASCII-compatible charsets, the decoded bytes are kept in their own charset and are not
    // converted.
    if (asciiCompatible(part))
        return decoded;
    gsize written = 0;
    // A charset g_convert cannot handle, or bytes invalid in it, gives an empty text rather than
    // an error.
    const std::unique_ptr<char, GFree> text(g_convert(decoded.data(), static_cast<gssize>(decoded.size()), "UTF-8",
                                                      g_mime_text_part_get_charset(part), nullptr, &written, nullptr));
    return text ? std::string(text.get(), written) : std::string();
}

// The part's content, transfer encoding undone; in UTF-8 when its charset needs it.
std::string textOf(GMimeTextPart *part)
{
    GMimeDataWrapper *wrapper = g_mime_part_get_content(GMIME_PART(part));
    // Quoted-printable goes through its own path whatever the charset, even a wide one.
    if (wrapper && g_mime_data_wrapper_get_encoding(wrapper) == GMIME_CONTENT_ENCODING_QUOTEDPRINTABLE)
        return quotedPrintableTextOf(part, wrapper);
    // In charsets such as UTF-16, ASCII lines cannot be read byte for byte, so GMime's text getter
    // converts them to UTF-8.
    if (!asciiCompatible(part)) {
        const std::unique_ptr<char, GFree> text(g_mime_text_part_get_text(part));
        return text ? std::string(text.get()) : std::string();
    }
    GMimeDataWrapper *content = g_mime_part_get_content(GMIME_PART(part));
    if (!content)
        return {};
    GByteArray *bytes = g_byte_array_new();
    const GObjectPtr<GMimeStream> stream(g_mime_stream_mem_new_with_byte_array(bytes)); // owns bytes
    // Writes the content with transfer encoding undone and leaves the bytes in their declared
    // charset.
    g_mime_data_wrapper_write_to_stream(content, stream.get());
    return std::string(reinterpret_cast<const char *>(bytes->data), bytes->len);
}

struct PartCollector {
    std::size_t partLimit;
    std::size_t tooLarge = 0;
    std::vector<std::string> plain{};
    std::vector<std::string> html{};

    void collect(GMimeObject *object, int depth)
    {
        // Depth counts multipart and enclosed-message levels alike; anything deeper is skipped
        // without being counted.
        if (!object || depth > 32) // nesting deeper than any mail program writes
            return;
        if (GMIME_IS_MULTIPART(object)) {
            GMimeMultipart *multipart = GMIME_MULTIPART(object);
            const int count = g_mime_multipart_get_count(multipart);
            for (int i = 0; i < count; ++i)
                collect(g_mime_multipart_get_part(multipart, i), depth + 1);
        } else if (GMIME_IS_MESSAGE_PART(object)) {
            GMimeMessage *inner = g_mime_message_part_get_message(GMIME_MESSAGE_PART(object));
            if (inner)
                collect(g_mime_message_get_mime_part(inner), depth + 1);
        } else if (GMIME_IS_TEXT_PART(object)) {
            // The limit applies to encoded bytes. With a 1 MiB limit, a 2 MiB base64 part only
            // raises tooLarge and yields no text.
            if (encodedSize(GMIME_PART(object)) > partLimit) {
                ++tooLarge;
                return;
            }
            if (isType(object, "text", "html")) {
                html.push_back(htmlToText(textOf(GMIME_TEXT_PART(object))));
            } else { // text/plain, or another text type that may hold the lines as they are
                std::string text = textOf(GMIME_TEXT_PART(object));
                // delsp=yes has unflowText also drop the space that ends each soft-broken line.
                if (parameterIs(object, "format", "flowed"))
                    text = unflowText(text, parameterIs(object, "delsp", "yes"));
                plain.push_back(std::move(text));
            }
        }
    }
};

}

void initialiseMime()
{
    static std::once_flag once;
    // call_once lets concurrent first callers wait for a single initialisation, so g_mime_init and
    // the class setup run exactly once.
    std::call_once(once, [] {
        g_mime_init();
        // One message of every kind of part read once on this thread: GObject creates each
        // class the first time it is used, and classes created before the read-ahead's
        // threads start are never created while another thread looks at them.
        static constexpr std::string_view Every
            = "Subject: s\nMIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=b\n\n"
              "--b\nContent-Type: text/plain; charset=iso-8859-1; format=flowed\n"
              "Content-Transfer-Encoding: quoted-printable\n\na=3D\n"
              "--b\nContent-Type: text/html; charset=utf-16\nContent-Transfer-Encoding: base64\n\nPABiAD4A\n"
              "--b\nContent-Type: message/rfc822\n\nSubject: inner\n\ninner\n"
              "--b\nContent-Type: multipart/signed; boundary=s\n\n--s\n\nx\n--s--\n"
              "--b\nContent-Type: message/partial; id=x; number=1\n\ny\n--b--\n";
        const GObjectPtr<GMimeStream> stream(g_mime_stream_mem_new_with_buffer(Every.data(), Every.size()));
        const GObjectPtr<GMimeParser> parser(g_mime_parser_new_with_stream(stream.get()));
        const GObjectPtr<GMimeMessage> message(g_mime_parser_construct_message(parser.get(), nullptr));
        // A 1 MiB part limit ensures that no part of the small sample is skipped, so every text
        // path runs.
        if (message)
            textsOfMessage(message.get(), 1u << 20);
    });
}

// With g_mime_encoding_outlen as an upper bound for the buffer, the string is then cut to what
// flush actually wrote.
std::string decodedContent(std::string_view encoded, int encoding)
{
    GMimeEncoding state;
    g_mime_encoding_init_decode(&state, static_cast<GMimeContentEncoding>(encoding));
    std::string decoded(g_mime_encoding_outlen(&state, encoded.size()), '\0');
    decoded.resize(g_mime_encoding_flush(&state, encoded.data(), encoded.size(), decoded.data()));
    return decoded;
}

// A null charset counts as ASCII-compatible. Names match by prefix, so "UTF-16LE", "ucs-2" and
// "unicode-1-1" all count as wide.
bool charsetWritesAscii(const char *charset)
{
    if (!charset)
        return true;
    const std::string_view name(charset);
    for (const std::string_view wide : {"utf-16", "utf-32", "ucs", "utf-7", "unicode"})
        if (name.size() >= wide.size() && g_ascii_strncasecmp(charset, wide.data(), wide.size()) == 0)
            return false;
    return true;
}

// Example: " a\r\n\tb  c " becomes "a b c". Leading whitespace is dropped because out is still
// empty, and trailing whitespace because no character follows it.
std::string headerValue(const char *value)
{
    std::string out;
    bool space = false;
    for (const char *c = value; c && *c; ++c) {
        if (*c == ' ' || *c == '\t' || *c == '\r' || *c == '\n') {
            space = !out.empty();
            continue;
        }
        if (space)
            out.push_back(' ');
        space = false;
        out.push_back(*c);
    }
    return isValidUtf8(out) ? out : windows1252ToUtf8(out);
}

MessageTexts textsOfMimeBytes(std::string_view bytes, std::size_t partLimit)
{
    initialiseMime();
    const GObjectPtr<GMimeStream> stream(g_mime_stream_mem_new_with_buffer(bytes.data(), bytes.size()));
    const GObjectPtr<GMimeParser> parser(g_mime_parser_new_with_stream(stream.get()));
    g_mime_parser_set_format(parser.get(), GMIME_FORMAT_MESSAGE);
    // The parts read the given bytes in place, so bytes must outlive the message. Here the message
    // dies on return, after its texts have been copied into strings.
    g_mime_parser_set_persist_stream(parser.get(), TRUE); // parts refer to the stream, not copies of it
    const GObjectPtr<GMimeMessage> message(g_mime_parser_construct_message(parser.get(), nullptr));
    // If GMime cannot build a message, the result is empty MessageTexts, with no texts and no
    // identity headers.
    return message ? textsOfMessage(message.get(), partLimit) : MessageTexts{};
}

MessageTexts textsOfMessage(GMimeMessage *message, std::size_t partLimit)
{
    MessageTexts texts;
    texts.messageId = headerValue(g_mime_object_get_header(GMIME_OBJECT(message), "Message-Id"));
    texts.date = headerValue(g_mime_object_get_header(GMIME_OBJECT(message), "Date"));
    PartCollector parts{partLimit};
    parts.collect(g_mime_message_get_mime_part(message), 0);
    texts.texts = std::move(parts.plain);
    texts.partsTooLarge = parts.tooLarge;
    // HTML texts are appended after all plain ones, so a plain part ranks ahead of its HTML
    // alternative when texts are taken best first.
    for (std::string &html : parts.html)
        texts.texts.push_back(std::move(html));
    return texts;
}

}
