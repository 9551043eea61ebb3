#pragma once

#include <string>

// The price of an order as the form shows it: captions and the total.
struct PriceCaptions {
    std::string priceEach; // "US$46.55 each"
    std::string copies; // "X 1", or "X5 - Dis  5.0%" with a discount
    std::string total; // "= US$232.75"
    double orderTotal = 0;
};

// Any integers are accepted: users are priced within 1 to 20, copies discounted
// within 1 to 50, and the total is the copies as given times the unit price.
PriceCaptions computePriceCaptions(int users, int copies);

// The caption that a single copy shows; leaving it tells the customer of volume discounts.
inline constexpr const char *SingleCopyCaption = "X 1";

// Whether the change of the copies caption from old to new tells of volume discounts.
bool leavesSingleCopy(const std::string &oldCaption, const std::string &newCaption);

// What the customer is told when the order leaves a single copy: the volume
// discount bands, built from the discount table.
std::string volumeDiscountMessage();
