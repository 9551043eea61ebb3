// Any message: the decoder finds armour, deciphers and splits, or says why not. Armour
// it finds must read back to the same bytes after writing it again.
#include "crypto/Armour.h"
#include "decode/ArmourReader.h"
#include "decode/DecodeError.h"
#include "decode/OrderDecoder.h"
#include "decode/OrderReport.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view message(reinterpret_cast<const char *>(data), size);
    try {
        const std::string bytes = decode::readArmouredBytes(message);
        std::vector<std::string> lines;
        crypto::armourLines(lines, bytes);
        std::string again;
        for (const std::string &line : lines)
            again += line + "\n";
        if (decode::readArmouredBytes(again) != bytes)
            std::abort();
    } catch (const decode::DecodeError &) {
    }
    try {
        const decode::DecodedOrder order = decode::decodeOrderMessage(message, 918273u);
        if (!decode::isValidUtf8(decode::formatOrderText(order))
            || !decode::isValidUtf8(decode::formatOrderJson(order)))
            std::abort();
    } catch (const decode::DecodeError &) {
    }
    return 0;
}
