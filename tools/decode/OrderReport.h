#pragma once

#include "decode/DuplicateFinder.h"
#include "decode/MessageSource.h"
#include "decode/OrderDecoder.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace decode {

// One order as the batch reports it: the order, where it came from, and how it
// relates to the orders before it.
struct ReportedOrder {
    DecodedOrder order{};
    MessageSource source{};
    std::string messageId{}; // empty when the message has none
    std::string date{};
    DuplicateMarks marks{};
    std::string seenBefore{}; // when a ledger first reported it (UTC, ISO 8601), empty when it is new
};

struct ReportOptions {
    bool revealCard = false; // else the card number shows only its first six and last four digits
    // CSV: a text cell that a spreadsheet would take for a formula (it begins with =, +, -,
    // @, a tab or a carriage return) gets a leading ', unless raw. Numbers are never changed.
    bool csvRaw = false;
    // CSV for a terminal: control characters and bytes that are no UTF-8 as \xHH escapes.
    bool escapeControls = false;
};

// The text with its control characters (C0, DEL, C1) and the bytes that are no UTF-8
// written as \xHH, and a backslash as \\ so that the escapes read back: one line that
// cannot drive a terminal.
std::string escapedText(std::string_view text);

// True when the bytes are well-formed UTF-8 (no overlong forms, no surrogates).
bool isValidUtf8(std::string_view bytes);

// The bytes read as Windows-1252, written as UTF-8. The five unassigned codes map to
// the control characters of the same number, as Windows maps them.
std::string windows1252ToUtf8(std::string_view bytes);

// The card digits with all but the first six and the last four as "*"; a number of
// fewer than 13 digits keeps only its last four.
std::string maskCardNumber(std::string_view digits);

// All in UTF-8. A record that is not UTF-8 came from a single-byte code page and is
// read as Windows-1252. Labelled lines for a person, one per field (line breaks
// indented under the first line, other control characters as escapes, so that no
// order can drive the seller's terminal), ending with a line break:
std::string formatOrderText(const ReportedOrder &report, const ReportOptions &options);
// One JSON object on one line, without a line break. Always UTF-8: a byte that is no
// UTF-8 (in a file name) is written as the escape of U+DC80 plus the byte, as Python's
// "surrogateescape" reads it, so that the name's bytes can be had back exactly:
std::string formatOrderJson(const ReportedOrder &report, const ReportOptions &options);
// The header row and one row of RFC 4180 CSV, each ending with CR LF:
std::string csvHeader();
std::string formatOrderCsv(const ReportedOrder &report, const ReportOptions &options);

}
