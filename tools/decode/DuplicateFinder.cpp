#include "decode/DuplicateFinder.h"

#include "decode/OrderReport.h"

#include <algorithm>
#include <cctype>
#include <string_view>

namespace decode {

namespace {

constexpr std::uint32_t SimilarWithinSeconds = 10 * 60;
constexpr std::size_t StampField = 0;
constexpr std::size_t CardField = 4;
constexpr std::size_t TotalField = 12;
constexpr std::size_t EmailField = 8;

// FNV-1a, 64 bits, over the pieces with a separator that no piece can fake by itself.
class Hash {
public:
    Hash &add(std::string_view piece, bool foldCase = false)
    {
        for (const char c : piece)
            mix(static_cast<unsigned char>(foldCase ? std::tolower(static_cast<unsigned char>(c)) : c));
        mix(0xFF);
        mix(piece.size() & 0xFF);
        return *this;
    }
    std::uint64_t value() const { return value_; }

private:
    void mix(unsigned byte)
    {
        value_ ^= byte;
        value_ *= 0x100000001B3ull;
    }
    std::uint64_t value_ = 0xCBF29CE484222325ull;
};

// The order as printed, as the ledger knows it: the stamp and the card are enciphered in
// the record each afresh with a random start, so they count by what they stand for.
std::uint64_t recordHash(const DecodedOrder &order)
{
    Hash hash;
    hash.add(std::to_string(order.stamp)).add(maskCardNumber(order.cardNumber));
    for (std::size_t field = 0; field < order.fields.size(); ++field) {
        if (field != StampField && field != CardField)
            hash.add(order.fields[field]);
    }
    return hash.value();
}

// The card as printed (masked), as the ledger knows it: a mark means the same across runs.
std::uint64_t payerHash(const DecodedOrder &order)
{
    return Hash()
        .add(maskCardNumber(order.cardNumber))
        .add(order.fields[TotalField])
        .add(order.fields[EmailField], true)
        .value();
}

}

std::uint32_t DuplicateFinder::remember(const MessageSource &source)
{
    if (files_.empty() || files_.back() != source.file)
        files_.push_back(source.file);
    sources_.push_back({static_cast<std::uint32_t>(files_.size() - 1), static_cast<std::uint32_t>(source.index)});
    return static_cast<std::uint32_t>(sources_.size() - 1);
}

std::string DuplicateFinder::nameOf(std::uint32_t sourceId) const
{
    const Source &source = sources_[sourceId];
    return sourceName({files_[source.fileId], source.index});
}

DuplicateMarks DuplicateFinder::check(const DecodedOrder &order, const MessageSource &source)
{
    DuplicateMarks marks;
    const auto [first, isNew] = orders_.try_emplace(recordHash(order), 0);
    if (!isNew) {
        marks.duplicateOf = nameOf(first->second);
        return marks; // a copy: its first is already among the payers
    }
    const std::uint32_t sourceId = remember(source);
    first->second = sourceId;

    // Kept in stamp order, so that the orders within reach are found without walking them all.
    std::vector<Seen> &same = payers_[payerHash(order)];
    const std::uint32_t from = order.stamp > SimilarWithinSeconds ? order.stamp - SimilarWithinSeconds : 0;
    const auto byStamp = [](const Seen &seen, std::uint32_t stamp) { return seen.stamp < stamp; };
    const auto near = std::lower_bound(same.begin(), same.end(), from, byStamp);
    if (near != same.end() && std::uint64_t{near->stamp} <= std::uint64_t{order.stamp} + SimilarWithinSeconds)
        marks.possibleDuplicateOf = nameOf(near->sourceId);
    same.insert(std::lower_bound(same.begin(), same.end(), order.stamp, byStamp), {order.stamp, sourceId});
    return marks;
}

}
