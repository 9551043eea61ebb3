/*
 * Builds test mail texts that carry a list of order lines in each MailShape, and packs finished
 * messages into an mbox. The helpers in the anonymous namespace produce headers, line joins and
 * the quoted-printable, base64 and HTML encodings. mailOfShape combines them per shape, mostly as
 * headers followed by the greeting, the lines and the closing in one encoding. mboxOf takes the CR
 * LF messages that come out and rewrites them with LF line ends.
 */
#include "MailShapes.h"

#include <algorithm>

namespace {

// Every line gets the prefix and the end, the last line included. An empty list gives an empty
// string. Example: {"a","b"} with prefix "> " gives "> a\r\n> b\r\n".
std::string joined(const std::vector<std::string> &lines, std::string_view prefix = "", std::string_view end = "\r\n")
{
    std::string out;
    for (const std::string &line : lines)
        out.append(prefix).append(line).append(end);
    return out;
}

// Ends with the blank line that separates headers from body, so the caller appends the body
// directly. The encoding defaults to 7bit for shapes whose body is not encoded.
std::string headers(std::string_view messageId, std::string_view contentType, std::string_view encoding = "7bit")
{
    return "From: Ann Smith <ann@acme.example>\r\n"
           "To: orders@brevato.example\r\n"
           "Subject: BV V3 Registration\r\n"
           "Date: Sat, 12 Dec 2026 21:10:00 +0000\r\n"
           "Message-Id: "
           + std::string(messageId) + "\r\nMIME-Version: 1.0\r\nContent-Type: " + std::string(contentType)
           + "\r\nContent-Transfer-Encoding: " + std::string(encoding) + "\r\n\r\n";
}

// Quoted-printable as a mail program writes it: "=" and 8-bit bytes escaped, lines
// broken by soft line breaks well before 76 characters.
std::string quotedPrintable(std::string_view text)
{
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    std::size_t column = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        // Only a CR LF pair passes as a hard line break and resets the column. A lone CR or LF is
        // below 0x20 and so is escaped as =0D or =0A.
        if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            out += "\r\n";
            column = 0;
            ++i;
            continue;
        }
        std::string piece(1, static_cast<char>(c));
        // Bytes below 0x20 include tab, so it is escaped too, while a space passes unchanged.
        if (c == '=' || c >= 0x80 || c < 0x20)
            piece = {'=', hex[c >> 4], hex[c & 15]};
        // The break comes before a piece that would pass column 40, so an escape is never split.
        // Example: at column 39, "=C3" would reach 42, so "=\r\n" is written first and the piece
        // starts the next line. The soft break's "=" is not counted.
        if (column + piece.size() > 40) {
            out += "=\r\n";
            column = 0;
        }
        out += piece;
        column += piece.size();
    }
    return out;
}

std::string base64(std::string_view bytes)
{
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::size_t column = 0;
    // Packs up to three bytes into a 24-bit group and emits four 6-bit indexes. Missing bytes
    // become "=". Example: "M" alone gives group 0x4D0000, indexes 19 and 16, so the output is
    // "TQ==".
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        unsigned group = static_cast<unsigned char>(bytes[i]) << 16;
        if (i + 1 < bytes.size())
            group |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        if (i + 2 < bytes.size())
            group |= static_cast<unsigned char>(bytes[i + 2]);
        out += alphabet[(group >> 18) & 63];
        out += alphabet[(group >> 12) & 63];
        out += i + 1 < bytes.size() ? alphabet[(group >> 6) & 63] : '=';
        out += i + 2 < bytes.size() ? alphabet[group & 63] : '=';
        // 76 output characters are 19 groups, so each full line holds 57 input bytes.
        if ((column += 4) == 76) {
            out += "\r\n";
            column = 0;
        }
    }
    // The final CR LF ends the last, possibly short, line, so the body ends on a line break.
    return out + "\r\n";
}

// Only these four characters are replaced; an apostrophe passes unchanged.
std::string htmlEscaped(std::string_view text)
{
    std::string out;
    for (const char c : text) {
        switch (c) {
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '&': out += "&amp;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
        }
    }
    return out;
}

// Headers come in the form's own order, with no MIME-Version or Content-Transfer-Encoding. The
// lines follow unencoded.
std::string formMessage(const std::vector<std::string> &lines, std::string_view messageId)
{
    return "To: orders@brevato.example\r\nFrom: orders@brevato.example\r\nSubject: BV V3 Registration\r\n"
           "Message-Id: "
           + std::string(messageId)
           + "\r\nContent-Type: TEXT/PLAIN charset=US-ASCII\r\nDate: Sat, 12 Dec 2026 21:09:05 +0000\r\n\r\n"
           + joined(lines);
}

}

const char *mailShapeName(MailShape shape)
{
    switch (shape) {
    case MailShape::Raw: return "raw";
    case MailShape::FormMessage: return "form message";
    case MailShape::QuotedPrintable: return "quoted-printable";
    case MailShape::SoftBreakBlanks: return "quoted-printable, blanks after soft breaks";
    case MailShape::Base64: return "base64";
    case MailShape::HtmlOnly: return "HTML only";
    case MailShape::Flowed: return "format=flowed";
    case MailShape::QuotedReply: return "quoted reply";
    case MailShape::QuotedTwice: return "quoted twice";
    case MailShape::Forwarded: return "forwarded";
    }
    // Reached only for a value that is none of the enumerators.
    return "?";
}

std::string mailOfShape(MailShape shape, const std::vector<std::string> &lines, std::string_view messageId)
{
    // The greeting and closing surround the lines, so in the encoded shapes the lines sit in the
    // middle of a body and share lines with other text.
    const std::string greeting = "Dear sales team,\r\n\r\nhere is my order:\r\n\r\n";
    const std::string closing = "\r\nRegards,\r\nAnn\r\n";
    switch (shape) {
    case MailShape::Raw: return joined(lines);
    case MailShape::FormMessage: return formMessage(lines, messageId);
    case MailShape::QuotedPrintable:
        return headers(messageId, "text/plain; charset=utf-8", "quoted-printable")
               + quotedPrintable(greeting + joined(lines) + closing);
    case MailShape::SoftBreakBlanks: {
        // RFC 2045 6.7: blanks a mail program leaves after the "=" belong to the soft break.
        std::string body = quotedPrintable(greeting + joined(lines) + closing);
        // Only soft breaks produce "=\r\n": a literal "=" is always written "=3D", and every
        // escape ends in hex digits. Searching from at + 5 skips the five characters just
        // inserted.
        for (std::size_t at = body.find("=\r\n"); at != std::string::npos; at = body.find("=\r\n", at + 5))
            body.replace(at, 3, "= \t\r\n");
        return headers(messageId, "text/plain; charset=utf-8", "quoted-printable") + body;
    }
    case MailShape::Base64:
        return headers(messageId, "text/plain; charset=utf-8", "base64") + base64(greeting + joined(lines) + closing);
    case MailShape::HtmlOnly: {
        // The lines appear only in this HTML part, joined with <br> inside a div. The plain part
        // says only that the message is in HTML.
        std::string html = "<html><head><style>p { margin: 0 }</style></head><body><p>Dear sales team,</p>\r\n<div>";
        for (const std::string &line : lines)
            html += htmlEscaped(line) + "<br>";
        html += "</div><p>Regards, Ann</p></body></html>\r\n";
        return headers(messageId, "multipart/alternative; boundary=\"b1\"")
               + "--b1\r\nContent-Type: text/plain; charset=utf-8\r\n\r\nThis message is written in HTML.\r\n"
                 "--b1\r\nContent-Type: text/html; charset=utf-8\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n"
               + quotedPrintable(html) + "\r\n--b1--\r\n";
    }
    case MailShape::Flowed: {
        // A line that begins with ">" or a space is space-stuffed, so that it is not read as quoted.
        const auto stuffed = [](const std::string &line) {
            // Stuffing is applied to each half separately, because the second half also starts a
            // physical line.
            return line.starts_with('>') || line.starts_with(' ') ? " " + line : line;
        };
        std::string body;
        for (const std::string &line : lines) {
            // Example: "ABCDEFGHI" (9 characters) splits at 4 into "ABCD \r\nEFGHI\r\n". The
            // trailing space marks the soft break, and delsp=yes removes it on rejoining. An empty
            // line gives " \r\n\r\n".
            const std::size_t half = line.size() / 2;
            body += stuffed(line.substr(0, half)) + " \r\n" + stuffed(line.substr(half)) + "\r\n";
        }
        return headers(messageId, "text/plain; charset=utf-8; format=flowed; delsp=yes") + greeting + body + closing;
    }
    case MailShape::QuotedReply:
        return headers(messageId, "text/plain; charset=utf-8")
               + "Did my order arrive?\r\n\r\nOn 12 Dec 2026, Ann wrote:\r\n> here is my order:\r\n>\r\n"
               + joined(lines, "> ") + ">\r\n> Regards\r\n";
    case MailShape::QuotedTwice: {
        std::string body = "Still waiting.\r\n\r\n> Did my order arrive?\r\n> \r\n";
        for (std::size_t i = 0; i < lines.size(); ++i)
            body += (i % 2 == 0 ? "> > " : ">> ") + lines[i] + "\r\n";
        return headers(messageId, "text/plain; charset=utf-8") + body;
    }
    case MailShape::Forwarded:
        // The attached message always carries a fixed Message-Id of its own; the caller's
        // messageId goes only on the outer message.
        return headers(messageId, "multipart/mixed; boundary=\"outer\"")
               + "--outer\r\nContent-Type: text/plain; charset=utf-8\r\n\r\nForwarding my order, see the "
                 "attachment.\r\n\r\n-- \r\nAnn\r\n"
                 "--outer\r\nContent-Type: message/rfc822\r\nContent-Disposition: attachment\r\n\r\n"
               + formMessage(lines, "<forwarded@acme.example>") + "\r\n--outer--\r\n";
    }
    // Reached only for a value that is none of the enumerators.
    return {};
}

// Example: the message "From here\r\nx\r\n" becomes ">From here\nx\n" after the separator line,
// then a blank line. A trailing CR LF adds no extra empty line, because pos then equals the size
// and the loop ends.
std::string mboxOf(const std::vector<std::string> &messages)
{
    std::string out;
    for (const std::string &message : messages) {
        out += "From ann@acme.example Sat Dec 12 21:10:00 2026\n";
        std::size_t pos = 0;
        while (pos < message.size()) {
            std::size_t end = message.find('\n', pos);
            if (end == std::string::npos)
                end = message.size();
            std::string line = message.substr(pos, end - pos);
            // Removing the CR turns CR LF into the LF line end of mbox files; a bare LF line stays
            // as it is.
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            if (line.starts_with("From "))
                out += '>';
            out += line + "\n";
            pos = end + 1;
        }
        out += "\n";
    }
    return out;
}
