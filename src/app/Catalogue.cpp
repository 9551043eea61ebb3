/*
 * Fixed tables of agents, single-copy prices by number of users and discounts by number of copies,
 * with lookups that clamp their input into each table's range. Agent records keep their text in
 * fixed slots; presentSlots turns the leading filled slots into a span so callers see only real
 * entries. The discount table is built once at compile time and serves both the single lookup and
 * discountBands, which folds it into runs of equal discount for display.
 */
#include "app/Catalogue.h"

#include <algorithm>

namespace catalogue {
namespace {

constexpr std::array<AgentRecord, 1> AgentTable{{
    {"Australia",
     {"Brevato Software Pty Ltd", "PO Box 1207, North Sydney NSW 2059, Australia",
      "Telephone: +61 2 9955 4182,  Facsimile: +61 2 9955 4183", "E-mail: sales@brevato.example"},
     {"VISA Card", "Master Card", "Bank card (Australia/NZ only)", {}, {}}},
}};

// One price per user count from 1 to 20, at index users - 1: 3 users reads index 2, giving 107.
constexpr std::array<double, MaxPricedUsers> PriceByUsers{
    49, 79, 107, 133, 157, 179, 199, 217, 233, 247, 260, 272, 283, 293, 302, 310, 317, 323, 328, 332,
};

// Built at compile time by a lambda run once; 12 copies falls in the "at least 10" step, so index
// 11 holds 0.10, and 1 to 4 copies keep 0.
constexpr std::array<double, MaxDiscountedCopies> DiscountByCopies = [] {
    std::array<double, MaxDiscountedCopies> table{};
    for (int copies = 1; copies <= MaxDiscountedCopies; ++copies) {
        double discount = 0;
        if (copies >= 50)
            discount = 0.30;
        else if (copies >= 40)
            discount = 0.25;
        else if (copies >= 30)
            discount = 0.20;
        else if (copies >= 20)
            discount = 0.15;
        else if (copies >= 10)
            discount = 0.10;
        else if (copies >= 5)
            discount = 0.05;
        table[copies - 1] = discount;
    }
    return table;
}();

// Stops at the first empty slot, so a filled slot placed after an empty one is never returned.
template <std::size_t N> std::span<const std::string_view> presentSlots(const std::array<std::string_view, N> &slots)
{
    const auto end = std::find_if(slots.begin(), slots.end(), [](std::string_view s) { return s.empty(); });
    return {slots.begin(), end};
}

}

std::size_t agentCount()
{
    return AgentTable.size();
}

const AgentRecord &agent(std::size_t index)
{
    return AgentTable.at(index);
}

std::span<const std::string_view> contactLines(const AgentRecord &agent)
{
    return presentSlots(agent.ContactLines);
}

std::span<const std::string_view> cardTypes(const AgentRecord &agent)
{
    return presentSlots(agent.CardTypes);
}

double priceForUsers(int users)
{
    // Out-of-range counts take the nearest end: 0 users prices as 1 (49) and 25 users as 20 (332).
    return PriceByUsers[std::clamp(users, MinUsers, MaxPricedUsers) - 1];
}

double discountForCopies(int copies)
{
    // 120 copies is held at 50 and gets 0.30; 0 or fewer is held at 1 and gets no discount.
    return DiscountByCopies[std::clamp(copies, 1, MaxDiscountedCopies) - 1];
}

std::vector<DiscountBand> discountBands()
{
    std::vector<DiscountBand> bands;
    for (int copies = 1; copies <= MaxDiscountedCopies; ++copies) {
        const double discount = DiscountByCopies[copies - 1];
        // A new band starts whenever the discount changes, giving 1-4 at 0, 5-9 at 0.05 and so on
        // up to 50 alone at 0.30.
        if (bands.empty() || bands.back().discount != discount)
            bands.push_back({copies, copies, discount});
        else
            bands.back().lastCopies = copies;
    }
    // The loop always adds at least one band, so back() is valid here; the last band is then made
    // open-ended.
    bands.back().lastCopies = 0;
    return bands;
}

}
