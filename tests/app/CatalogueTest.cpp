#include "app/Catalogue.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

TEST(Catalogue, PriceHoldsUsersWithinOneToTwenty)
{
    const std::vector<std::pair<int, double>> cases{
        {-5, 49}, {0, 49}, {1, 49}, {2, 79}, {10, 247}, {19, 328}, {20, 332}, {21, 332}, {50, 332}, {99, 332},
    };
    for (const auto &[users, price] : cases)
        EXPECT_EQ(catalogue::priceForUsers(users), price) << users << " users";
}

TEST(Catalogue, DiscountGoesInBandsHeldWithinOneToFifty)
{
    const std::vector<std::pair<int, double>> cases{
        {-3, 0},    {0, 0},     {1, 0},     {4, 0},     {5, 0.05},  {9, 0.05},  {10, 0.10},
        {19, 0.10}, {20, 0.15}, {30, 0.20}, {40, 0.25}, {49, 0.25}, {50, 0.30}, {9999, 0.30},
    };
    for (const auto &[copies, discount] : cases)
        EXPECT_EQ(catalogue::discountForCopies(copies), discount) << copies << " copies";
}

TEST(Catalogue, DiscountBandsFollowTheTable)
{
    const std::vector<catalogue::DiscountBand> bands = catalogue::discountBands();
    ASSERT_EQ(bands.size(), 7u);
    EXPECT_EQ(bands.front().firstCopies, 1);
    EXPECT_EQ(bands.front().lastCopies, 4);
    EXPECT_EQ(bands.front().discount, 0);
    EXPECT_EQ(bands[1].firstCopies, 5);
    EXPECT_EQ(bands[1].lastCopies, 9);
    EXPECT_EQ(bands.back().firstCopies, 50);
    EXPECT_EQ(bands.back().lastCopies, 0); // open-ended
    EXPECT_EQ(bands.back().discount, 0.30);
    for (const catalogue::DiscountBand &band : bands) {
        EXPECT_EQ(catalogue::discountForCopies(band.firstCopies), band.discount);
        if (band.lastCopies != 0) {
            EXPECT_NE(catalogue::discountForCopies(band.lastCopies + 1), band.discount);
        }
    }
}

TEST(Catalogue, TheAgentListsFourContactLinesAndThreeCards)
{
    ASSERT_EQ(catalogue::agentCount(), 1u);
    const catalogue::AgentRecord &agent = catalogue::agent(0);
    EXPECT_EQ(agent.Label, "Australia");

    const auto lines = catalogue::contactLines(agent);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_TRUE(lines[2].starts_with("Telephone: "));
    EXPECT_NE(lines[2].find(",  Facsimile: "), std::string_view::npos);
    EXPECT_TRUE(lines[3].starts_with("E-mail: "));

    const auto cards = catalogue::cardTypes(agent);
    ASSERT_EQ(cards.size(), 3u);
    EXPECT_EQ(cards[0], "VISA Card");
    EXPECT_EQ(cards[1], "Master Card");
    EXPECT_EQ(cards[2], "Bank card (Australia/NZ only)");
}
