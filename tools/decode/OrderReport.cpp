#include "decode/OrderReport.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <deque>
#include <optional>
#include <vector>

namespace decode {

namespace {

struct FieldName {
    const char *label;
    const char *key;
};

// In record order.
constexpr std::array<FieldName, OrderFieldCount> FieldNames{{
    {"Time stamp", "timeStamp"},
    {"Order date", "orderDate"},
    {"Name", "name"},
    {"Company", "company"},
    {"Card number", "cardNumber"},
    {"Telephone", "telephone"},
    {"Address", "address"},
    {"Facsimile", "facsimile"},
    {"E-mail", "email"},
    {"Agent", "agent"},
    {"Copies", "copies"},
    {"Users", "users"},
    {"Total (USD)", "total"},
    {"Comments", "comments"},
    {"Payment type", "paymentType"},
    {"Name on card", "nameOnCard"},
    {"Expiration date", "expirationDate"},
}};

constexpr std::size_t StampField = 0;
constexpr std::size_t CardField = 4;
constexpr std::size_t TotalField = 12;

// The calendar of C++ rather than gmtime_r, which Windows lacks; a 32-bit stamp is
// always within its range.
std::tm utcParts(std::uint32_t stamp)
{
    using namespace std::chrono;
    const sys_seconds time{seconds{stamp}};
    const sys_days day = floor<days>(time);
    const year_month_day date{day};
    const hh_mm_ss clock{time - day};
    std::tm parts{};
    parts.tm_year = static_cast<int>(date.year()) - 1900;
    parts.tm_mon = static_cast<int>(static_cast<unsigned>(date.month())) - 1;
    parts.tm_mday = static_cast<int>(static_cast<unsigned>(date.day()));
    parts.tm_hour = static_cast<int>(clock.hours().count());
    parts.tm_min = static_cast<int>(clock.minutes().count());
    parts.tm_sec = static_cast<int>(clock.seconds().count());
    parts.tm_wday = static_cast<int>(weekday{day}.c_encoding());
    parts.tm_yday = static_cast<int>((day - sys_days{date.year() / January / 1}).count());
    return parts;
}

std::string utcText(std::uint32_t stamp, const char *format)
{
    const std::tm parts = utcParts(stamp);
    std::array<char, 32> text{};
    const std::size_t size = std::strftime(text.data(), text.size(), format, &parts);
    return std::string(text.data(), size);
}

std::string hexByte(unsigned value)
{
    static constexpr char digits[] = "0123456789ABCDEF";
    return {digits[(value >> 4) & 15], digits[value & 15]};
}

std::string lowerHexByte(unsigned value)
{
    static constexpr char digits[] = "0123456789abcdef";
    return {digits[(value >> 4) & 15], digits[value & 15]};
}

// Length of the UTF-8 sequence at text[i], or 0 when it is malformed.
std::size_t sequenceLength(std::string_view text, std::size_t i)
{
    const auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(text[k]); };
    const std::uint8_t b0 = byte(i);
    if (b0 < 0x80)
        return 1;
    std::size_t length = 0;
    std::uint32_t lowest = 0;
    std::uint32_t cp = 0;
    if ((b0 & 0xE0) == 0xC0) {
        length = 2, lowest = 0x80, cp = b0 & 0x1F;
    } else if ((b0 & 0xF0) == 0xE0) {
        length = 3, lowest = 0x800, cp = b0 & 0x0F;
    } else if ((b0 & 0xF8) == 0xF0) {
        length = 4, lowest = 0x10000, cp = b0 & 0x07;
    } else {
        return 0;
    }
    if (i + length > text.size())
        return 0;
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80)
            return 0;
        cp = (cp << 6) | (byte(i + k) & 0x3F);
    }
    if (cp < lowest || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return length;
}

void appendCodePoint(std::string &out, std::uint32_t cp)
{
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

bool readAsWindows1252(const DecodedOrder &order)
{
    for (const std::string &field : order.fields)
        if (!isValidUtf8(field))
            return true;
    return false;
}

// Calls visit(character bytes, control code or -1) for each character of valid UTF-8.
template <typename Visit> void forEachCharacter(std::string_view text, Visit visit)
{
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t length = std::max<std::size_t>(sequenceLength(text, i), 1); // 1: a stray byte
        const std::string_view character = text.substr(i, length);
        const auto b0 = static_cast<std::uint8_t>(text[i]);
        int control = -1;
        if (b0 < 0x20 || b0 == 0x7F)
            control = b0;
        else if (b0 == 0xC2 && length == 2 && static_cast<std::uint8_t>(text[i + 1]) < 0xA0) // U+0080..U+009F
            control = static_cast<std::uint8_t>(text[i + 1]);
        visit(character, control);
        i += length;
    }
}

// The code point of a bidirectional formatting character (U+061C, U+200E, U+200F,
// U+202A..U+202E, U+2066..U+2069), or 0: it reorders what a terminal shows after it, so
// that a name could show reversed, and is written as an escape as controls are.
unsigned bidiControl(std::string_view character)
{
    if (character == "\xD8\x9C")
        return 0x061C;
    if (character.size() != 3 || character[0] != '\xE2')
        return 0;
    const auto b1 = static_cast<std::uint8_t>(character[1]);
    const auto b2 = static_cast<std::uint8_t>(character[2]);
    if (b1 == 0x80 && (b2 == 0x8E || b2 == 0x8F || (b2 >= 0xAA && b2 <= 0xAE)))
        return 0x2000u + (b2 - 0x80u);
    if (b1 == 0x81 && b2 >= 0xA6 && b2 <= 0xA9)
        return 0x2040u + (b2 - 0x80u);
    return 0;
}

std::string codePointEscape(unsigned cp)
{
    return "\\u" + hexByte(cp >> 8) + hexByte(cp & 0xFF);
}

bool isPlainJsonByte(char c)
{
    return c >= ' ' && c <= '~' && c != '"' && c != '\\';
}

void appendJsonString(std::string &out, std::string_view text)
{
    out += '"';
    while (!text.empty()) {
        // Printable ASCII that needs no escape, nearly all of an order: a run at a time.
        const auto plain
            = static_cast<std::size_t>(std::find_if_not(text.begin(), text.end(), isPlainJsonByte) - text.begin());
        out.append(text.substr(0, plain));
        text.remove_prefix(plain);
        if (text.empty())
            break;
        const std::size_t length = std::max<std::size_t>(sequenceLength(text, 0), 1); // 1: a stray byte
        forEachCharacter(text.substr(0, length), [&](std::string_view character, int control) {
            const auto b0 = static_cast<std::uint8_t>(character.front());
            if (b0 >= 0x80 && character.size() == 1) // no UTF-8: its byte, recoverably
                out += "\\udc" + lowerHexByte(b0);
            else if (control == '\n')
                out += "\\n";
            else if (control == '\r')
                out += "\\r";
            else if (control == '\t')
                out += "\\t";
            else if (control >= 0)
                out += "\\u00" + hexByte(static_cast<unsigned>(control));
            else if (const unsigned bidi = bidiControl(character))
                out += codePointEscape(bidi);
            else if (character == "\"")
                out += "\\\"";
            else if (character == "\\")
                out += "\\\\";
            else
                out += character;
        });
        text.remove_prefix(length);
    }
    out += '"';
}

// A field's text with each line break as a new line indented under the first.
std::string textValue(std::string_view text, const std::string &indent)
{
    std::string out;
    bool afterCr = false;
    forEachCharacter(text, [&](std::string_view character, int control) {
        const bool lf = control == '\n';
        if (lf && afterCr) {
            afterCr = false; // CR LF is one break
            return;
        }
        afterCr = control == '\r';
        if (lf || control == '\r')
            out += "\n" + indent;
        else if (const unsigned bidi = bidiControl(character))
            out += codePointEscape(bidi);
        else if (control == '\t' || control < 0)
            out += character;
        else
            out += "\\x" + hexByte(static_cast<unsigned>(control));
    });
    return out;
}

}

std::string escapedText(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    forEachCharacter(text, [&](std::string_view character, int control) {
        const auto b0 = static_cast<std::uint8_t>(character.front());
        if (control >= 0 || (b0 >= 0x80 && character.size() == 1))
            out += "\\x" + hexByte(control >= 0 ? static_cast<unsigned>(control) : b0);
        else if (const unsigned bidi = bidiControl(character))
            out += codePointEscape(bidi);
        else if (character == "\\")
            out += "\\\\";
        else
            out += character;
    });
    return out;
}

bool isValidUtf8(std::string_view bytes)
{
    for (std::size_t i = 0; i < bytes.size();) {
        const std::size_t length = sequenceLength(bytes, i);
        if (length == 0)
            return false;
        i += length;
    }
    return true;
}

std::string windows1252ToUtf8(std::string_view bytes)
{
    // 0x80..0x9F; the others of 0xA0..0xFF are the Latin-1 code points.
    static constexpr std::array<std::uint16_t, 32> high{
        0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
        0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
        0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
    };
    std::string out;
    out.reserve(bytes.size());
    for (const char c : bytes) {
        const auto b = static_cast<std::uint8_t>(c);
        appendCodePoint(out, b >= 0x80 && b < 0xA0 ? high[b - 0x80] : b);
    }
    return out;
}

namespace {

// The total with "." as its decimal sign, whatever the customer's desktop wrote: forms
// write the regional one, "," in much of the world, "٫" (U+066B) in Arabic and Persian
// locales, or another a single character long. Nothing when it is no such number.
std::optional<std::string> totalWithPoint(std::string_view total)
{
    const auto digitsAt = [&](std::size_t from) {
        std::size_t end = from;
        while (end < total.size() && total[end] >= '0' && total[end] <= '9')
            ++end;
        return end;
    };
    const std::size_t start = !total.empty() && (total.front() == '-' || total.front() == '+') ? 1 : 0;
    const std::size_t whole = digitsAt(start);
    if (whole == start || whole == total.size())
        return std::nullopt;
    std::size_t sign = whole + 1; // after a one-byte sign
    if (total[whole] != ',') {
        if (static_cast<std::uint8_t>(total[whole]) < 0x80)
            return std::nullopt; // "." already, or no decimal sign
        sign = whole + std::max<std::size_t>(sequenceLength(total, whole), 1); // one character
    }
    if (sign >= total.size() || digitsAt(sign) != total.size())
        return std::nullopt;
    return std::string(total.substr(0, whole)) + "." + std::string(total.substr(sign));
}

std::string fieldText(const ReportedOrder &report, std::size_t field, bool windows1252, const char *stampFormat,
                      const ReportOptions &options)
{
    if (field == StampField)
        return utcText(report.order.stamp, stampFormat);
    if (field == CardField)
        return options.revealCard ? report.order.cardNumber : maskCardNumber(report.order.cardNumber);
    if (field == TotalField) {
        if (std::optional<std::string> total = totalWithPoint(report.order.fields[field]))
            return *total;
    }
    return windows1252 ? windows1252ToUtf8(report.order.fields[field]) : report.order.fields[field];
}

struct Column {
    const char *key;
    std::optional<std::string_view> value; // nothing: null in JSON, empty in CSV
    bool number = false; // a JSON number
    bool numeric = false; // a count or amount: never guarded in CSV while it reads as a number
};

bool isNumericField(std::size_t field)
{
    return field == 10 || field == 11 || field == 12; // copies, users, total
}

// Every value of a reported order, in the order of the report's columns. The values
// are views of the order's own texts where they stand as they are, else of texts made
// for them and kept here.
class Columns {
public:
    Columns(const ReportedOrder &report, const ReportOptions &options)
    {
        const bool windows1252 = readAsWindows1252(report.order);
        const auto optional = [](const std::string &text) {
            return text.empty() ? std::nullopt : std::optional<std::string_view>(text);
        };
        list_.reserve(OrderFieldCount + 9);
        list_.insert(
            list_.end(),
            {
                {"source", made(sourceName(report.source))},
                {"file", report.source.file},
                {"mboxIndex",
                 report.source.index == 0 ? std::nullopt : std::optional(made(std::to_string(report.source.index))),
                 true, true},
                {"messageId", optional(report.messageId)},
                {"date", optional(report.date)},
            });
        for (std::size_t f = 0; f < OrderFieldCount; ++f) {
            const bool asItStands = f != StampField && f != CardField && f != TotalField && !windows1252;
            const std::string_view value = asItStands
                                               ? std::string_view(report.order.fields[f])
                                               : made(fieldText(report, f, windows1252, "%Y-%m-%dT%H:%M:%SZ", options));
            list_.push_back({FieldNames[f].key, value, false, f == StampField || isNumericField(f)});
        }
        list_.push_back({"timeStampSeconds", made(std::to_string(report.order.stamp)), true, true});
        list_.push_back({"textEncoding", windows1252 ? "Windows-1252" : "UTF-8"});
        list_.push_back({"duplicate_of", optional(report.marks.duplicateOf)});
        list_.push_back({"possible_duplicate", optional(report.marks.possibleDuplicateOf)});
        list_.push_back({"seen_before", optional(report.seenBefore)});
    }
    Columns(const Columns &) = delete;
    Columns &operator=(const Columns &) = delete;

    auto begin() const { return list_.begin(); }
    auto end() const { return list_.end(); }

private:
    std::string_view made(std::string text) { return made_.emplace_back(std::move(text)); }

    std::deque<std::string> made_; // a deque: its texts stay where they are as it grows
    std::vector<Column> list_;
};

bool isPlainNumber(std::string_view text)
{
    if (!text.empty() && (text.front() == '-' || text.front() == '+'))
        text.remove_prefix(1);
    return !text.empty() && text.find_first_not_of("0123456789.,") == std::string_view::npos
           && text.find_first_of("0123456789") != std::string_view::npos;
}

// What a spreadsheet trims before it looks for a formula: blanks and line breaks, the
// no-break, ideographic and other Unicode spaces, a byte order mark.
std::size_t leadingSpaceLength(std::string_view text)
{
    static constexpr std::string_view Spaces[]{
        " ",           "\t",           "\r",           "\n",           "\v",           "\f",
        "\xC2\xA0",    "\xE3\x80\x80", "\xE1\x9A\x80", "\xE2\x80\xAF", "\xE2\x81\x9F", "\xEF\xBB\xBF",
        "\xE2\x80\x8B"};
    for (const std::string_view space : Spaces)
        if (text.starts_with(space))
            return space.size();
    // U+2000..U+200A
    if (text.size() >= 3 && text[0] == '\xE2' && text[1] == '\x80' && static_cast<std::uint8_t>(text[2]) >= 0x80
        && static_cast<std::uint8_t>(text[2]) <= 0x8A)
        return 3;
    return 0;
}

// Whether a spreadsheet would take the cell for a formula: it begins with a tab or a
// line break, or, spaces trimmed, with =, +, -, @ or their full-width forms.
bool startsFormula(std::string_view text)
{
    if (!text.empty() && (text.front() == '\t' || text.front() == '\r' || text.front() == '\n'))
        return true;
    while (const std::size_t space = leadingSpaceLength(text))
        text.remove_prefix(space);
    if (!text.empty() && std::string_view("=+-@").find(text.front()) != std::string_view::npos)
        return true;
    for (const std::string_view sign : {"\xEF\xBC\x9D", "\xEF\xBC\x8B", "\xEF\xBC\x8D", "\xEF\xBC\xA0"})
        if (text.starts_with(sign)) // ＝ ＋ － ＠
            return true;
    return false;
}

std::string csvCell(const Column &column, const ReportOptions &options)
{
    std::string text(*column.value);
    if (!options.csvRaw && startsFormula(text) && !(column.numeric && isPlainNumber(text)))
        text.insert(0, 1, '\'');
    if (options.escapeControls)
        text = escapedText(text);
    return text;
}

std::string csvField(std::string_view text)
{
    if (text.find_first_of(",\"\r\n") == std::string_view::npos)
        return std::string(text);
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"')
            out.push_back('"');
        out.push_back(c);
    }
    return out + "\"";
}

std::string labelPadded(std::string_view label, const std::string &indent)
{
    std::string line = std::string(label) + ":";
    return line + std::string(line.size() < indent.size() ? indent.size() - line.size() : 1, ' ');
}

// A field of the order: its line breaks kept, indented.
std::string labelled(std::string_view label, const std::string &value, const std::string &indent)
{
    return labelPadded(label, indent) + textValue(value, indent) + "\n";
}

// A name or header: on one line, whatever it holds.
std::string labelledName(std::string_view label, const std::string &value, const std::string &indent)
{
    return labelPadded(label, indent) + escapedText(value) + "\n";
}

}

std::string maskCardNumber(std::string_view digits)
{
    // The usual rule for showing a card number: its first six and last four digits. A
    // number too short for that to hide anything shows its last four only.
    const std::size_t head = digits.size() >= 13 ? 6 : 0;
    const std::size_t tail = digits.size() > 4 ? 4 : 0;
    std::string masked(digits);
    for (std::size_t i = head; i + tail < digits.size(); ++i)
        masked[i] = '*';
    return masked;
}

std::string formatOrderText(const ReportedOrder &report, const ReportOptions &options)
{
    const bool windows1252 = readAsWindows1252(report.order);
    std::size_t width = 0;
    for (const FieldName &name : FieldNames)
        width = std::max(width, std::string_view(name.label).size());
    const std::string indent(width + 2, ' ');

    std::string out = labelledName("Source", sourceName(report.source), indent);
    if (!report.messageId.empty())
        out += labelledName("Message-Id", report.messageId, indent);
    if (!report.date.empty())
        out += labelledName("Date", report.date, indent);
    for (std::size_t f = 0; f < OrderFieldCount; ++f)
        out += labelled(FieldNames[f].label, fieldText(report, f, windows1252, "%Y-%m-%d %H:%M:%S UTC", options),
                        indent);
    if (!report.marks.duplicateOf.empty())
        out += labelledName("Duplicate of", report.marks.duplicateOf, indent);
    if (!report.marks.possibleDuplicateOf.empty())
        out += labelledName("Possible duplicate of", report.marks.possibleDuplicateOf, indent);
    if (!report.seenBefore.empty())
        out += labelledName("Seen before", report.seenBefore, indent);
    if (windows1252)
        out += "(The order's texts are not UTF-8 and were read as Windows-1252.)\n";
    return out;
}

std::string formatOrderJson(const ReportedOrder &report, const ReportOptions &options)
{
    std::string out = "{";
    out.reserve(1024);
    for (const Column &column : Columns(report, options)) {
        if (out.size() > 1)
            out += ", ";
        out += '"';
        out += column.key;
        out += "\": ";
        if (!column.value)
            out += "null";
        else if (column.number)
            out += *column.value;
        else
            appendJsonString(out, *column.value);
    }
    out += '}';
    return out;
}

std::string csvHeader()
{
    std::string out;
    for (const Column &column : Columns(ReportedOrder{}, ReportOptions{}))
        out += (out.empty() ? "" : ",") + std::string(column.key);
    return out + "\r\n";
}

std::string formatOrderCsv(const ReportedOrder &report, const ReportOptions &options)
{
    std::string out;
    bool first = true;
    for (const Column &column : Columns(report, options)) {
        if (!first)
            out += ",";
        first = false;
        if (column.value)
            out += csvField(csvCell(column, options));
    }
    return out + "\r\n";
}

}
