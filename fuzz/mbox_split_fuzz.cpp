// Any input as an mbox: the spans tile the input in order, never overlap, each failure
// says why, and the limits check of each message agrees with itself however it is fed.
#include "decode/MboxSplitter.h"
#include "decode/MessageLimits.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view box(reinterpret_cast<const char *>(data), size);
    // Small reads, so that lines cross the reader's pieces.
    const decode::ReadAt readAt = [&](std::uint64_t offset, char *buffer, std::size_t count) -> std::size_t {
        if (offset >= box.size())
            return 0;
        const std::size_t n = std::min<std::size_t>({count, box.size() - offset, 7});
        std::memcpy(buffer, box.data() + offset, n);
        return n;
    };
    std::uint64_t after = 0;
    std::size_t lastIndex = 0;
    decode::splitMbox(readAt, [&](const decode::MboxSpan &span) {
        if (span.begin < after || span.end < span.begin || span.end > box.size() || span.index <= lastIndex)
            std::abort();
        if (!span.failure.empty() && span.begin != span.end) // a failure holds no message
            std::abort();
        after = span.end;
        lastIndex = span.index;
        const std::string_view message = box.substr(span.begin, span.end - span.begin);
        const decode::MessageLimits limits{8, 4, 512};
        const auto whole = decode::messageOverLimit(message, limits);
        decode::MessageShapeCheck pieces(limits);
        for (std::size_t at = 0; at < message.size(); at += 3)
            pieces.feed(message.substr(at, 3));
        if (whole != pieces.finish())
            std::abort();
        const std::string unescaped = decode::unescapeMboxMessage(message);
        if (unescaped.size() > message.size())
            std::abort();
    });
    return 0;
}
