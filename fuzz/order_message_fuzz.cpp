// Any input: a message or an mbox goes through the MIME reader and the decoder, which
// find an order or say why not, and whatever they find reports as valid UTF-8. Armour
// found in the raw bytes must read back to the same bytes after writing it again. A
// message the plain reader takes must give the texts GMime's parse gives.
#include "crypto/Armour.h"
#include "decode/ArmourReader.h"
#include "decode/DecodeError.h"
#include "decode/MailInput.h"
#include "decode/MessageDecoder.h"
#include "decode/MimeText.h"
#include "decode/OrderReport.h"
#include "decode/PlainMessage.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

class Checker : public decode::MailVisitor {
public:
    void message(const decode::MessageSource &source, const decode::MessageTexts &texts) override
    {
        if (source.file != "fuzz")
            std::abort();
        try {
            for (const decode::DecodedOrder &order : decode::decodeMessageOrders(texts.texts, 918273u)) {
                const decode::ReportedOrder report{order, source, texts.messageId, texts.date};
                if (!decode::isValidUtf8(decode::formatOrderText(report, {}))
                    || !decode::isValidUtf8(decode::formatOrderJson(report, {}))
                    || !decode::isValidUtf8(decode::formatOrderCsv(report, {})))
                    std::abort();
            }
        } catch (const decode::DecodeError &) {
        }
    }
    void failure(const decode::MessageSource &, const std::string &reason) override
    {
        if (reason.empty())
            std::abort();
    }
};

}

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
    if (const auto plain = decode::textsOfPlainMessage(message, 4u << 20)) {
        const decode::MessageTexts parsed = decode::textsOfMimeBytes(message, 4u << 20);
        if (plain->messageId != parsed.messageId || plain->date != parsed.date || plain->texts != parsed.texts
            || plain->partsTooLarge != parsed.partsTooLarge)
            std::abort();
    }
    Checker checker;
    decode::readMailBytes(message, "fuzz", checker);
    return 0;
}
