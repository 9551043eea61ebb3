#pragma once

#include "decode/OrderDecoder.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace decode {

// What the ledger keeps to know an order again. Everything here is made from what the
// decoder prints without --reveal-card: the card enters only as its first six and last
// four digits, so that no value can tell the hidden digits apart, whatever else a thief
// holds. The values are plain SHA-256 hashes, with no key to keep secret.
struct LedgerKeys {
    std::vector<unsigned char> order{}; // the time stamp and the record: two copies of one order match
    std::vector<unsigned char> occurrence{}; // the order and the Message-Id of the message carrying it
    std::int64_t payer = 0; // 16 bits of the masked card, the total and the e-mail address
};

// The keys of an order read from a message with this Message-Id (empty when it has none:
// then a copy of the message is known by its order alone, wherever it lies).
LedgerKeys ledgerKeysOf(const DecodedOrder &order, const std::string &messageId);

// Appends a piece to a text to be hashed, led by its length, so that no piece can pass for two.
void addPiece(std::string &text, std::string_view piece);

}
