/*
 * Checks computePriceCaptions over a table of user and copy counts, then leavesSingleCopy along a
 * sequence of copy captions, then that volumeDiscountMessage lists every discount band. Each table
 * row gives the price-each, copies and total captions together with the numeric order total.
 */
#include "app/PriceComputation.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct PriceRow {
    int users;
    int copies;
    std::string priceEach;
    std::string copiesCaption;
    std::string total;
    // Compared with EXPECT_DOUBLE_EQ, so rounding within a few ULPs is allowed.
    double orderTotal;
};

}

TEST(PriceComputation, CaptionsForQuantities)
{
    // US$49.00 less 5% is US$46.55, and five copies make US$232.75. US$232.40 is US$332.00 less
    // 30%, so 20, 25 and 99 users share one list price. Zero and negative copies are priced
    // without a discount: 49 times -3 gives -147.
    const std::vector<PriceRow> rows{
        {1, 1, "US$49.00 each", "X 1", "= US$49.00", 49},
        {1, 5, "US$46.55 each", "X5 - Dis  5.0%", "= US$232.75", 232.75},
        {1, 9, "US$46.55 each", "X9 - Dis  5.0%", "= US$418.95", 418.95},
        {2, 2, "US$79.00 each", "X 2", "= US$158.00", 158},
        {3, 12, "US$96.30 each", "X12 - Dis 10.0%", "= US$1155.60", 1155.6},
        {25, 3, "US$332.00 each", "X 3", "= US$996.00", 996},
        {20, 50, "US$232.40 each", "X50 - Dis 30.0%", "= US$11620.00", 11620},
        {99, 9999, "US$232.40 each", "X9999 - Dis 30.0%", "= US$2323767.60", 2323767.6},
        {1, 0, "US$49.00 each", "X 0", "= US$0.00", 0},
        {1, -3, "US$49.00 each", "X -3", "= US$-147.00", -147},
    };
    for (const PriceRow &row : rows) {
        SCOPED_TRACE(testing::Message() << row.users << " users, " << row.copies << " copies");
        const PriceCaptions captions = computePriceCaptions(row.users, row.copies);
        EXPECT_EQ(captions.priceEach, row.priceEach);
        EXPECT_EQ(captions.copies, row.copiesCaption);
        EXPECT_EQ(captions.total, row.total);
        EXPECT_DOUBLE_EQ(captions.orderTotal, row.orderTotal);
    }
}

TEST(PriceComputation, VolumeMessageOnlyWhenLeavingASingleCopy)
{
    // Copies 1 -> 5 -> 9 -> 1 -> 4 -> 2; users alone changing never leaves "X 1".
    const std::vector<int> copiesSequence{1, 5, 9, 1, 4, 1, 2, 2};
    const std::vector<bool> expected{false, true, false, false, true, false, true, false};
    std::string shown = "X 1";
    for (std::size_t i = 0; i < copiesSequence.size(); ++i) {
        const std::string next = computePriceCaptions(7, copiesSequence[i]).copies;
        EXPECT_EQ(leavesSingleCopy(shown, next), expected[i]) << "step " << i;
        shown = next;
    }
    // With one copy the caption is "X 1" for both 1 and 15 users, so a change of users alone never
    // counts.
    EXPECT_FALSE(leavesSingleCopy(computePriceCaptions(1, 1).copies, computePriceCaptions(15, 1).copies));
}

TEST(PriceComputation, VolumeMessageListsEveryDiscountBand)
{
    const std::string message = volumeDiscountMessage();
    EXPECT_NE(message.find("5 to 9 copies: 5% off"), std::string::npos) << message;
    EXPECT_NE(message.find("10 to 19 copies: 10% off"), std::string::npos);
    EXPECT_NE(message.find("40 to 49 copies: 25% off"), std::string::npos);
    EXPECT_NE(message.find("50 or more copies: 30% off"), std::string::npos);
    // The band without a discount must not appear in the message.
    EXPECT_EQ(message.find("1 to 4"), std::string::npos) << "the band without discount is not offered";
}
