#include "mail/OrderMessage.h"

#include "crypto/Armour.h"
#include "crypto/SubstCipher.h"

namespace {

// Only the low 16 bits of a seed reach the key generator.
std::int32_t seedOf(std::uint32_t value)
{
    return static_cast<std::int32_t>(value & 0xFFFFu);
}

}

std::optional<std::vector<std::string>> makeOrderMessage(const OrderFields &order, std::uint32_t stamp,
                                                         std::uint32_t orderKey)
{
    crypto::SubstTable table = crypto::makeStampSubstTable(stamp);

    std::string cardText;
    if (!crypto::encodeCardNo(cardText, order.cardNo, table))
        return std::nullopt;

    crypto::makeSubstTable(table, seedOf(orderKey));
    const std::string stampText = crypto::encodeInt(stamp, table);

    std::vector<std::string> lines;
    crypto::encodeToLines(lines, makeOrderRecord(order, stampText, cardText), table);
    return lines;
}
