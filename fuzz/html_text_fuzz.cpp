// Any input as an HTML body, a flowed body and a quoted body: the reductions never read
// out of bounds, grow the text no more than their rules allow, and keep valid UTF-8 valid.
#include "decode/BodyText.h"
#include "decode/OrderReport.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char *>(data), size);
    const bool utf8 = decode::isValidUtf8(text);

    const std::string html = decode::htmlToText(text);
    // Every reference is longer than the character it gives; nothing else grows.
    if (html.size() > text.size() || (utf8 && !decode::isValidUtf8(html)))
        std::abort();

    const std::string flowed = decode::unflowText(text, size % 2 == 0);
    // At most "> " and a line break more for a line of one quoting mark.
    if (flowed.size() > text.size() * 3 + 1)
        std::abort();

    if (const auto unquoted = decode::withoutOneQuoteLevel(text))
        if (unquoted->size() > text.size() + 1)
            std::abort();
    return 0;
}
