#pragma once

#include "decode/OrderDecoder.h"

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace decode {

// How an order relates to those read before it. Each names the earlier order's source,
// or is empty.
struct DuplicateMarks {
    std::string duplicateOf{}; // the same order (same time stamp, same record) arrived before
    std::string possibleDuplicateOf{}; // same card, total and customer e-mail within ten minutes
};

// Remembers every order of a batch, in the order read, and marks later copies; nothing
// is ever dropped. It keeps hashes and the source's name, not records: about a hundred
// bytes per order, some ten megabytes for a hundred thousand orders.
class DuplicateFinder {
public:
    // Marks the order against those seen so far, then remembers it as read from source.
    DuplicateMarks check(const DecodedOrder &order, const std::string &source);

private:
    struct Seen {
        std::uint32_t stamp;
        std::uint32_t sourceId;
    };

    std::uint32_t remember(const std::string &source);

    std::vector<std::string> sources_{};
    std::unordered_map<std::uint64_t, std::uint32_t> orders_{}; // record hash -> first source
    std::unordered_map<std::uint64_t, std::vector<Seen>> payers_{}; // card, total, e-mail hash -> orders
};

}
