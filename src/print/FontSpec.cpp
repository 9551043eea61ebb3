/*
 * Turns a "face,size,styles,colour" text into a PageFont, reading each field through fldGetField
 * and each number through a strict from_chars parse. The face is set first; size, styles and
 * colour follow. A colour that is not a 32-bit integer or a size outside 1 to 1638 resets the
 * whole font to PageFont's defaults.
 */
#include "print/FontSpec.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <optional>

namespace {

// Point sizes beyond this are not fonts any device can set.
constexpr int LargestPointSize = 1638;

std::optional<long long> parseInteger(std::string_view text)
{
    // A leading '+' is accepted here, which from_chars alone would refuse; empty text, trailing
    // bytes such as in "12pt" or an out-of-range value give none.
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    long long value = 0;
    const char *const last = text.data() + text.size();
    const auto [ptr, error] = std::from_chars(text.data(), last, value);
    if (text.empty() || error != std::errc() || ptr != last)
        return std::nullopt;
    return value;
}

}

void fldStrToFont(std::string_view fontSpec, PageFont *font, const MessageSink &sink)
{
    if (font == nullptr) {
        if (sink)
            sink("Error:fldStrToFont: font object is Nil");
        return;
    }

    const std::string face = fldGetField(fontSpec, 1, sink);
    if (!face.empty())
        font->face = face;

    const std::optional<long long> size = parseInteger(fldGetField(fontSpec, 2, sink));
    // The size is clamped to -1..1639 before it is narrowed to int, so a huge value cannot
    // overflow; anything outside 1..1638 then fails the check below. Example: "99999" becomes 1639
    // and resets the font.
    font->pointSize = size ? static_cast<int>(std::max(-1LL, std::min<long long>(*size, LargestPointSize + 1))) : 10;

    const std::string styles = fldGetField(fontSpec, 3, sink);
    // Styles from an earlier spec never carry over.
    font->bold = font->italic = font->underline = font->strikeOut = false;

    const std::optional<long long> colour = parseInteger(fldGetField(fontSpec, 4, sink));
    const bool sizeUsable = font->pointSize >= 1 && font->pointSize <= LargestPointSize;
    // Example: "4294967295" does not fit 32 bits and resets the font.
    if (!colour || *colour < INT32_MIN || *colour > INT32_MAX || !sizeUsable) {
        *font = PageFont{};
        return;
    }
    font->colour = static_cast<std::int32_t>(*colour);

    // Letters are found anywhere in the field and are case-sensitive: "BI" and "IB" are the same,
    // "b" sets nothing.
    font->bold = styles.find('B') != std::string::npos;
    font->italic = styles.find('I') != std::string::npos;
    font->underline = styles.find('U') != std::string::npos;
    font->strikeOut = styles.find('S') != std::string::npos;
}
