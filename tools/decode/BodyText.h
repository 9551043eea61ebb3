#pragma once

#include <optional>
#include <string>
#include <string_view>

// What mail programs do to a body on its way, undone so that the armoured lines stand
// on lines of their own again. Pure text in, text out.
namespace decode {

// A quoted-printable body with the blanks at the end of each line deleted, as RFC 2045
// 6.7 has a decoder do: a transport may add them, and "=" followed by blanks is still a
// soft line break.
std::string withoutTrailingBlanks(std::string_view encoded);

// A format=flowed body (RFC 3676) as the lines its writer meant: soft line breaks (a
// line ending in a space) joined, space-stuffing removed, quote depths kept as "> ".
// With delSp, the space before a soft break belongs to the break and goes too.
std::string unflowText(std::string_view text, bool delSp);

// The text with one level of e-mail quoting taken off every quoted line: a leading ">"
// and the one space after it. Nothing when no line is quoted.
std::optional<std::string> withoutOneQuoteLevel(std::string_view text);

// An HTML body reduced to its text: line breaks where <br>, paragraphs, divisions,
// rows and list items end lines, source line breaks as spaces, tags and the contents of
// head, style and script dropped, character references decoded (a no-break space as a
// space). Enough to read armour back, not a renderer.
std::string htmlToText(std::string_view html);

}
