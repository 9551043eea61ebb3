#pragma once

#include "decode/MessageSource.h"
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
    std::string possibleDuplicateOf{}; // same masked card, total and customer e-mail within ten minutes
};

// Remembers every order of a batch, in the order read, and marks later copies; nothing
// is ever dropped. It keeps hashes and where each order came from, not records: some
// hundred and fifty bytes per order, about fifteen megabytes for a hundred thousand.
class DuplicateFinder {
public:
    // Marks the order against those seen so far, then remembers it as read from source.
    DuplicateMarks check(const DecodedOrder &order, const MessageSource &source);

private:
    struct Seen {
        std::uint32_t stamp;
        std::uint32_t sourceId;
    };

    struct Source {
        std::uint32_t fileId;
        std::uint32_t index;
    };

    std::uint32_t remember(const MessageSource &source);
    std::string nameOf(std::uint32_t sourceId) const;

    std::vector<std::string> files_{}; // each file once: an mbox's messages share theirs
    std::vector<Source> sources_{};
    std::unordered_map<std::uint64_t, std::uint32_t> orders_{}; // record hash -> first source
    std::unordered_map<std::uint64_t, std::vector<Seen>> payers_{}; // card, total, e-mail hash -> orders
};

}
