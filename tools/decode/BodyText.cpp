/*
 * Undoes what mail programs do to a message body so that armoured lines stand on lines of their
 * own again: trailing blanks of quoted-printable lines, format=flowed soft breaks and
 * space-stuffing, one level of "> " quoting, and HTML markup with its character references. Each
 * public function is a separate pass from text to text and keeps no state between calls, so a
 * caller can chain them in whatever order the message's parts call for. The helpers split lines on
 * LF with an optional CR before it, decode the few references an armoured line can hold, and
 * decide by tag name where HTML ends a line or hides its content.
 */
#include "decode/BodyText.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cstdint>

namespace decode {

namespace {

// Calls visit(line) for each line of the text, without its LF or CR LF.
template <typename Visit> void forEachLine(std::string_view text, Visit visit)
{
    // A text that ends in LF yields no empty last line, and an empty text yields no call at all.
    for (std::size_t pos = 0; pos < text.size();) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        visit(line);
        pos = end + 1;
    }
}

// Goes through unsigned char because std::tolower is undefined for negative char values other than
// EOF.
char lower(char c)
{
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

bool equalsIgnoringCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size()
           && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return lower(x) == lower(y); });
}

void appendUtf8(std::string &out, std::uint32_t cp)
{
    // Zero, values past the Unicode range and surrogates cannot stand in UTF-8 text, so they
    // become U+FFFD.
    if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        cp = 0xFFFD;
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

struct NamedReference {
    std::string_view name;
    std::uint32_t codePoint;
};

// The references an armoured line can need (every printable ASCII character that HTML
// writers escape), and the few common ones around it.
constexpr std::array<NamedReference, 12> NamedReferences{{
    {"amp", '&'},
    {"lt", '<'},
    {"gt", '>'},
    {"quot", '"'},
    {"apos", '\''},
    {"nbsp", ' '},
    {"grave", '`'},
    {"Hat", '^'},
    {"lowbar", '_'},
    {"num", '#'},
    {"excl", '!'},
    {"equals", '='},
}};

// The ';' may be at most this many characters past the '&': "&#x10FFFF;" is ten characters with
// its ';' ninth past the '&'.
constexpr std::size_t LongestReference = 10; // "&#x10FFFF;" and "&lowbar;" fit

// Decodes the character reference at html[pos] ('&'); appends its character and returns
// the position after it, or appends '&' and returns pos + 1 when it is none.
std::size_t decodeReference(std::string_view html, std::size_t pos, std::string &out)
{
    // A reference is short: look for its ';' only that far, so that a text full of '&'
    // costs no more than any other.
    const std::size_t semicolon = html.substr(0, std::min(html.size(), pos + LongestReference + 1)).find(';', pos);
    // Without a ';' close enough, the '&' is kept as plain text.
    if (semicolon != std::string_view::npos) {
        const std::string_view body = html.substr(pos + 1, semicolon - pos - 1);
        // A numeric reference: "&#61;" reads 61 in decimal and "&#x3D;" reads 0x3D in hex, both
        // '='.
        if (body.size() >= 2 && body[0] == '#') {
            const bool hex = body[1] == 'x' || body[1] == 'X';
            const std::string_view digits = body.substr(hex ? 2 : 1);
            std::uint32_t cp = 0;
            const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), cp, hex ? 16 : 10);
            // Needs at least one digit and nothing else: "&#x;", "&#6a;" or a number too large for
            // 32 bits do not read and fall through to the names, which cannot match a body
            // starting with '#'.
            if (!digits.empty() && error == std::errc() && end == digits.data() + digits.size()) {
                // U+00A0 becomes a plain space, as &nbsp; does in the table.
                appendUtf8(out, cp == 0xA0 ? ' ' : cp);
                return semicolon + 1;
            }
        }
        // Names are matched case-sensitively, so "&AMP;" is left as "&", "AMP;".
        for (const NamedReference &reference : NamedReferences)
            if (body == reference.name) {
                appendUtf8(out, reference.codePoint);
                return semicolon + 1;
            }
    }
    out.push_back('&');
    return pos + 1;
}

// The tag's lower-case name, without a leading '/', from just after '<'.
std::string tagName(std::string_view tag)
{
    // Opening and closing tags give the same name: "</Div class=x>" gives "div".
    if (!tag.empty() && tag.front() == '/')
        tag.remove_prefix(1);
    std::string name;
    for (const char c : tag) {
        // The name stops at the first non-alphanumeric character, so "<br/>" gives "br" and
        // "<!DOCTYPE" gives an empty name.
        if (!std::isalnum(static_cast<unsigned char>(c)))
            break;
        name.push_back(lower(c));
    }
    return name;
}

bool endsLine(const std::string &name)
{
    static constexpr std::array<std::string_view, 12> names{"br", "p",  "div", "tr", "li", "h1",
                                                            "h2", "h3", "h4",  "h5", "h6", "pre"};
    return std::find(names.begin(), names.end(), name) != names.end();
}

bool hidesContent(const std::string &name)
{
    return name == "head" || name == "style" || name == "script" || name == "title";
}

}

std::string withoutTrailingBlanks(std::string_view encoded)
{
    std::string out;
    out.reserve(encoded.size());
    for (std::size_t pos = 0; pos < encoded.size();) {
        std::size_t end = encoded.find('\n', pos);
        const bool lineEnd = end != std::string_view::npos;
        if (!lineEnd)
            end = encoded.size();
        std::string_view line = encoded.substr(pos, end - pos);
        // The CR is taken off before trimming so that blanks just before CR LF go too, then put
        // back so the line ending is kept as it was.
        const bool cr = line.ends_with('\r');
        if (cr)
            line.remove_suffix(1);
        while (!line.empty() && (line.back() == ' ' || line.back() == '\t'))
            line.remove_suffix(1);
        out.append(line);
        if (cr)
            out.push_back('\r');
        // A last line without LF gets none added.
        if (lineEnd)
            out.push_back('\n');
        pos = end + 1;
    }
    return out;
}

std::string unflowText(std::string_view text, bool delSp)
{
    std::string out;
    out.reserve(text.size());
    bool continuing = false; // the previous line ended in a soft break
    forEachLine(text, [&](std::string_view line) {
        // The quote depth is counted and stripped before the space-stuffing, so "> >x" has depth 1
        // and content ">x".
        std::size_t depth = 0;
        while (depth < line.size() && line[depth] == '>')
            ++depth;
        line.remove_prefix(depth);
        if (!line.empty() && line.front() == ' ')
            line.remove_prefix(1); // space-stuffing
        // The signature separator "-- " ends in a space but is a hard break by rule.
        const bool signature = line == "-- ";
        const bool soft = !signature && !line.empty() && line.back() == ' ';
        if (soft && delSp)
            line.remove_suffix(1);
        // The depth is written only at the start of a joined line: "> Hello " then "> world" gives
        // "> Hello world" followed by LF.
        if (!continuing && depth > 0) {
            out.append(depth, '>');
            out.push_back(' ');
        }
        out.append(line);
        continuing = soft;
        if (!continuing)
            out.push_back('\n');
    });
    // A text whose last line is soft still ends in LF.
    if (continuing)
        out.push_back('\n');
    return out;
}

std::optional<std::string> withoutOneQuoteLevel(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    bool quoted = false;
    forEachLine(text, [&](std::string_view line) {
        std::size_t start = 0;
        // Blanks before the '>' are skipped, but a line that is not quoted is copied with its
        // leading blanks as they were.
        while (start < line.size() && (line[start] == ' ' || line[start] == '\t'))
            ++start;
        if (start < line.size() && line[start] == '>') {
            quoted = true;
            line.remove_prefix(start + 1);
            if (!line.empty() && line.front() == ' ')
                line.remove_prefix(1);
        }
        out.append(line);
        out.push_back('\n');
    });
    // Nothing is returned when no line is quoted, so that a caller can tell "nothing to strip"
    // from a text whose stripping yields the same lines.
    if (!quoted)
        return std::nullopt;
    return out;
}

std::string htmlToText(std::string_view html)
{
    std::string out;
    out.reserve(html.size() / 2);
    std::string hiddenBy; // the element whose content is being skipped
    for (std::size_t pos = 0; pos < html.size();) {
        const char c = html[pos];
        if (c == '<') {
            if (html.substr(pos, 4) == "<!--") {
                const std::size_t end = html.find("-->", pos + 4);
                // A comment that is never closed hides the rest of the text.
                pos = end == std::string_view::npos ? html.size() : end + 3;
                continue;
            }
            const std::size_t end = html.find('>', pos + 1);
            if (end == std::string_view::npos)
                break; // a cut-off tag: nothing after it is text
            const std::string_view tag = html.substr(pos + 1, end - pos - 1);
            const std::string name = tagName(tag);
            const bool closing = !tag.empty() && tag.front() == '/';
            pos = end + 1;
            // Inside a hidden element every tag is dropped until a closing tag of the same name,
            // so nested tags of other names do not end the hiding.
            if (!hiddenBy.empty()) {
                if (closing && equalsIgnoringCase(name, hiddenBy))
                    hiddenBy.clear();
                continue;
            }
            // A self-closing "<script/>" hides nothing, since no closing tag will follow it.
            if (!closing && hidesContent(name) && (tag.empty() || tag.back() != '/'))
                hiddenBy = name;
            else if (endsLine(name))
                out.push_back('\n');
            continue;
        }
        if (!hiddenBy.empty()) {
            ++pos;
            continue;
        }
        if (c == '&') {
            pos = decodeReference(html, pos, out);
            continue;
        }
        // Line breaks and tabs in the source become spaces, so only tags end lines.
        out.push_back(c == '\n' || c == '\r' || c == '\t' ? ' ' : c);
        ++pos;
    }
    // A no-break space written as raw UTF-8 is a space too.
    std::string text;
    text.reserve(out.size());
    for (std::size_t i = 0; i < out.size(); ++i) {
        // After all text is gathered, the raw UTF-8 bytes C2 A0 become one space, as a decoded
        // no-break space already did.
        if (out[i] == '\xC2' && i + 1 < out.size() && out[i + 1] == '\xA0') {
            text.push_back(' ');
            ++i;
        } else {
            text.push_back(out[i]);
        }
    }
    return text;
}

}
