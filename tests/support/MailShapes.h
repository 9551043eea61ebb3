#pragma once

#include <string>
#include <string_view>
#include <vector>

// The shapes in which an order's armoured lines reach the seller: sent by the form
// itself, or pasted into a customer's own mail program, which encodes, wraps, quotes or
// forwards them. Each builds a whole RFC 5322 message (CR LF line ends) from the lines.
enum class MailShape {
    Raw, // the lines alone, no headers
    FormMessage, // the form's own five headers, 7-bit body
    QuotedPrintable, // quoted-printable with soft line breaks
    SoftBreakBlanks, // quoted-printable whose soft line breaks have blanks after the "="
    Base64,
    HtmlOnly, // multipart/alternative: a plain part without the lines, the lines in HTML with <br>
    Flowed, // format=flowed, delsp=yes, every line broken once by a soft break
    QuotedReply, // a reply quoting the lines with "> "
    QuotedTwice, // a reply to a reply: "> > " and ">> "
    Forwarded, // the form's message attached as message/rfc822
};

inline constexpr MailShape AllMailShapes[] = {
    MailShape::Raw,         MailShape::FormMessage, MailShape::QuotedPrintable, MailShape::SoftBreakBlanks,
    MailShape::Base64,      MailShape::HtmlOnly,    MailShape::Flowed,          MailShape::QuotedReply,
    MailShape::QuotedTwice, MailShape::Forwarded,
};

const char *mailShapeName(MailShape shape);

std::string mailOfShape(MailShape shape, const std::vector<std::string> &lines, std::string_view messageId);

// An mbox of the messages: a "From " line before each, body lines beginning with "From "
// escaped as ">From ", LF line ends as mbox files have them.
std::string mboxOf(const std::vector<std::string> &messages);
