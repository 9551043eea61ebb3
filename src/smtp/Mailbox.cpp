/*
 * Checks mailbox syntax by splitting at the last "@", then testing the local part as a dot-string
 * or a quoted string and the domain as a dotted host name or a bracketed address literal; it also
 * pulls the address out of a From or To header value. The character tests use fixed ASCII ranges,
 * not the locale, so bytes above 127 pass none of them.
 */
#include "smtp/Mailbox.h"

#include <cstring>

namespace smtp {

namespace {

bool isAlpha(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}
bool isLetDig(char c)
{
    return isAlpha(c) || isDigit(c);
}
bool isHex(char c)
{
    return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// atext of RFC 5322 §3.2.3.
bool isAtext(char c)
{
    return isLetDig(c) || (c != '\0' && std::strchr("!#$%&'*+-/=?^_`{|}~", c) != nullptr);
}

bool isDotString(std::string_view s)
{
    if (s.empty() || s.front() == '.' || s.back() == '.')
        return false;
    char previous = '\0';
    for (char c : s) {
        // A dot fails only after another dot, since the ends were checked above: "a.b" passes,
        // "a..b" fails.
        if (c == '.' ? previous == '.' : !isAtext(c))
            return false;
        previous = c;
    }
    return true;
}

// Quoted-string: DQUOTE *( qtextSMTP / "\" printable ) DQUOTE.
bool isQuotedString(std::string_view s)
{
    if (s.size() < 2 || s.front() != '"' || s.back() != '"')
        return false;
    for (std::size_t i = 1; i + 1 < s.size(); ++i) {
        const char c = s[i];
        if (c == '\\') {
            // The escaped character must be printable and must not be the closing quote: in "a\"
            // (quote, a, backslash, quote) the backslash is at 2, i becomes 3, and 3 + 1 >= 4
            // rejects it.
            if (++i + 1 >= s.size() || s[i] < 32 || s[i] > 126)
                return false;
        } else if (c < 32 || c > 126 || c == '"') {
            return false;
        }
    }
    return true;
}

bool isSubDomain(std::string_view s)
{
    // A label is 1 to 63 letters, digits or hyphens, with a letter or digit at each end.
    if (s.empty() || s.size() > 63 || !isLetDig(s.front()) || !isLetDig(s.back()))
        return false;
    for (char c : s)
        if (!isLetDig(c) && c != '-')
            return false;
    return true;
}

bool isDomain(std::string_view s)
{
    if (s.empty() || s.size() > 255)
        return false;
    std::size_t start = 0;
    for (;;) {
        const std::size_t dot = s.find('.', start);
        // Empty labels fail here, so "example..org" and a trailing dot as in "example.org." are
        // rejected.
        if (!isSubDomain(s.substr(start, dot == std::string_view::npos ? dot : dot - start)))
            return false;
        if (dot == std::string_view::npos)
            return true;
        start = dot + 1;
    }
}

bool isIPv4(std::string_view s)
{
    int parts = 0;
    std::size_t start = 0;
    for (;;) {
        const std::size_t dot = s.find('.', start);
        const std::string_view part = s.substr(start, dot == std::string_view::npos ? dot : dot - start);
        if (part.empty() || part.size() > 3)
            return false;
        int value = 0;
        for (char c : part) {
            if (!isDigit(c))
                return false;
            value = value * 10 + (c - '0');
        }
        if (value > 255)
            return false;
        ++parts;
        // Exactly four parts: "1.2.3" and "1.2.3.4.5" fail.
        if (dot == std::string_view::npos)
            return parts == 4;
        start = dot + 1;
    }
}

// address-literal: "[" ( IPv4 / "IPv6:" IPv6 / tag ":" dcontent ) "]".
bool isAddressLiteral(std::string_view s)
{
    if (s.size() < 3 || s.front() != '[' || s.back() != ']')
        return false;
    const std::string_view inner = s.substr(1, s.size() - 2);
    // A bare dotted quad is tried before the tagged forms.
    if (isIPv4(inner))
        return true;
    const std::size_t colon = inner.find(':');
    if (colon == std::string_view::npos || colon == 0)
        return false;
    const std::string_view tag = inner.substr(0, colon);
    const std::string_view content = inner.substr(colon + 1);
    if (content.empty())
        return false;
    if (tag == "IPv6") {
        for (char c : content)
            if (!isHex(c) && c != ':' && c != '.')
                return false;
        // IPv6 content passes with hex digits, colons and dots and at least one colon, as in
        // "[IPv6:::1]".
        return content.find(':') != std::string_view::npos;
    }
    if (!isLetDig(tag.front()) || !isLetDig(tag.back()))
        return false;
    for (char c : tag)
        if (!isLetDig(c) && c != '-')
            return false;
    // dcontent is printable ASCII 33 to 126 except "[", "]" and "\".
    for (char c : content)
        if (c < 33 || c > 126 || c == '[' || c == ']' || c == '\\')
            return false;
    return true;
}

std::string_view trimmed(std::string_view s)
{
    // Every byte up to 32, control characters included, counts as space.
    while (!s.empty() && static_cast<unsigned char>(s.front()) <= 32)
        s.remove_prefix(1);
    while (!s.empty() && static_cast<unsigned char>(s.back()) <= 32)
        s.remove_suffix(1);
    return s;
}

}

bool isValidMailbox(std::string_view address)
{
    // The last "@" splits, so a quoted local part may hold "@": "\"a@b\"@example.org" has local
    // part "\"a@b\"".
    const std::size_t at = address.rfind('@');
    if (at == std::string_view::npos)
        return false;
    const std::string_view local = address.substr(0, at);
    const std::string_view domain = address.substr(at + 1);
    // The 64-character limit of a local part, checked before its syntax.
    if (local.size() > 64)
        return false;
    if (!isDotString(local) && !isQuotedString(local))
        return false;
    return isDomain(domain) || isAddressLiteral(domain);
}

std::string envelopeAddress(std::string_view headerValue)
{
    const std::size_t open = headerValue.rfind('<');
    if (open != std::string_view::npos) {
        const std::size_t close = headerValue.find('>', open);
        if (close != std::string_view::npos)
            return std::string(trimmed(headerValue.substr(open + 1, close - open - 1)));
    }
    return std::string(trimmed(headerValue));
}

}
