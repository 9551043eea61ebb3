#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <string_view>
#include <vector>

// The fixed commercial data of the form: agents, prices by users, discounts by copies.
namespace catalogue {

struct AgentRecord {
    std::string_view Label;
    // Present slots come first; the list ends at the first empty slot.
    std::array<std::string_view, 4> ContactLines;
    std::array<std::string_view, 5> CardTypes;
};

// Always the first payment type, ahead of the agent's card types.
inline constexpr std::string_view BankCheckPayment = "Bank Check/ Money Order";

inline constexpr int MinUsers = 1;
inline constexpr int MaxPricedUsers = 20;
inline constexpr int MaxDiscountedCopies = 50;

std::size_t agentCount();
const AgentRecord &agent(std::size_t index);

// The present slots of the agent, in order.
std::span<const std::string_view> contactLines(const AgentRecord &agent);
std::span<const std::string_view> cardTypes(const AgentRecord &agent);

// Price of one copy in US dollars; users are held within 1 to 20.
double priceForUsers(int users);
// Discount as a fraction of the price; copies are held within 1 to 50.
double discountForCopies(int copies);

// The discount table as runs of equal discount, from 1 copy upwards. The last band
// has no upper end: it holds for its first number of copies and every number above.
struct DiscountBand {
    int firstCopies;
    int lastCopies; // 0 for the open-ended last band
    double discount;
};
std::vector<DiscountBand> discountBands();

}
