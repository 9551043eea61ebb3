/*
 * Builds the ledger's hashes of an order from what the decoder prints. Each hash input is a tag
 * followed by length-led pieces, hashed with plain SHA-256 and cut short. The order hash feeds the
 * occurrence hash; a 16-bit payer hash is made on its own from the masked card, the total and the
 * lowercased e-mail.
 */
#include "decode/LedgerKeys.h"

#include "decode/OrderReport.h"

#include <glib.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <string_view>

namespace decode {

namespace {

// Kept enciphered in the record, each afresh with a random start: the order is known by
// what they stand for, as printed.
constexpr std::size_t StampField = 0;
constexpr std::size_t CardField = 4;
constexpr std::size_t EmailField = 8;
constexpr std::size_t TotalField = 12;
// Order and occurrence keys keep 16 of SHA-256's 32 bytes; the payer key keeps 2.
constexpr std::size_t OrderHashBytes = 16;
constexpr std::size_t PayerHashBytes = 2;

// Lowercases byte by byte with std::tolower, so e-mail addresses that differ only in letter case
// give one payer hash.
std::string lowered(std::string_view text)
{
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

std::vector<unsigned char> sha256(const std::string &text, std::size_t bytes)
{
    GChecksum *checksum = g_checksum_new(G_CHECKSUM_SHA256);
    g_checksum_update(checksum, reinterpret_cast<const guchar *>(text.data()), static_cast<gssize>(text.size()));
    std::array<guint8, 32> digest{};
    gsize length = digest.size();
    g_checksum_get_digest(checksum, digest.data(), &length);
    g_checksum_free(checksum);
    // The digest is cut to the number of bytes asked for, never more than its length.
    return {digest.begin(), digest.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(bytes, length))};
}

}

void addPiece(std::string &text, std::string_view piece)
{
    // "ab" appends "2:ab", so the pieces "a","bc" and "ab","c" give "1:a2:bc" and "2:ab1:c".
    text += std::to_string(piece.size());
    text += ':';
    text += piece;
}

LedgerKeys ledgerKeysOf(const DecodedOrder &order, const std::string &messageId)
{
    LedgerKeys keys;
    std::string orderText = "order";
    addPiece(orderText, std::to_string(order.stamp));
    addPiece(orderText, maskCardNumber(order.cardNumber));
    for (std::size_t field = 0; field < order.fields.size(); ++field) {
        // The stamp and card fields as they stand are left out; the decoded stamp and the masked
        // card were added above in their place.
        if (field != StampField && field != CardField)
            addPiece(orderText, order.fields[field]);
    }
    keys.order = sha256(orderText, OrderHashBytes);

    std::string occurrenceText = "occurrence";
    addPiece(occurrenceText, std::string(keys.order.begin(), keys.order.end()));
    // An empty Message-Id still adds "0:", so the occurrence then depends on the order alone.
    addPiece(occurrenceText, messageId);
    keys.occurrence = sha256(occurrenceText, OrderHashBytes);

    // Cut short: enough to point at a likely repeat minutes apart, too little to find
    // out from a stolen ledger which address ordered.
    std::string payerText = "payer";
    addPiece(payerText, maskCardNumber(order.cardNumber));
    addPiece(payerText, order.fields[TotalField]);
    addPiece(payerText, lowered(order.fields[EmailField]));
    const std::vector<unsigned char> payer = sha256(payerText, PayerHashBytes);
    // First byte high, so bytes 0x02 and 0x01 give 513; the range is 0 to 65535.
    keys.payer = (std::int64_t{payer[0]} << 8) | payer[1];
    return keys;
}

}
