// Any line: reading its fields never fails, a field is never longer than the line, and
// a quoted field reads back as the trimmed text it was made from, without a message.
#include "text/FieldText.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view line(reinterpret_cast<const char *>(data), size);
    int messages = 0;
    const MessageSink count = [&messages](const std::string &) { ++messages; };

    for (int n = -1; n <= 6; ++n) {
        if (fldGetField(line, n, count).size() > line.size())
            std::abort();
    }
    if (fldUnquoteStr(line, count).size() > line.size())
        std::abort();

    messages = 0;
    const std::string quoted = fldQuoteStr(line);
    if (fldUnquoteStr(quoted, count) != trimWhiteSpace(line) || messages != 0)
        std::abort();
    return 0;
}
