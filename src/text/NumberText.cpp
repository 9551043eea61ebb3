#include "text/NumberText.h"

#include <array>
#include <charconv>

std::string fixedDecimal(double value, int decimals)
{
    // to_chars never looks at the locale, and rounds as printf does: from the exact binary value.
    std::array<char, 400> buffer{};
    const auto result
        = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed, decimals);
    if (result.ec != std::errc())
        return {};
    return std::string(buffer.data(), result.ptr);
}

std::string fixedDecimal(double value, int decimals, int width)
{
    std::string text = fixedDecimal(value, decimals);
    if (static_cast<int>(text.size()) < width)
        text.insert(0, static_cast<std::size_t>(width) - text.size(), ' ');
    return text;
}
