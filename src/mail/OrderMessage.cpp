/*
 * Builds an order's e-mail body with two substitution tables. The table from the stamp enciphers
 * the card number. The table from the order key enciphers the stamp and the whole record, which is
 * then armoured into lines.
 */
#include "mail/OrderMessage.h"

#include "crypto/Armour.h"
#include "crypto/SubstCipher.h"

std::optional<std::vector<std::string>> makeOrderMessage(const OrderFields &order, std::uint32_t stamp,
                                                         std::uint32_t orderKey)
{
    const crypto::SubstTable stampTable = crypto::makeStampSubstTable(stamp);
    std::string cardText;
    // A card number the encoder rejects ends the message here, before the key's table is made.
    if (!crypto::encodeCardNo(cardText, order.cardNo, stampTable))
        return std::nullopt;

    const crypto::SubstTable table = crypto::makeKeySubstTable(orderKey);
    const std::string stampText = crypto::encodeInt(stamp, table);

    std::vector<std::string> lines;
    crypto::encodeToLines(lines, makeOrderRecord(order, stampText, cardText), table);
    return lines;
}
