/*
 * Checks the catalogue's price list, copy-discount bands and only agent record against tables
 * written out here. Prices and discounts use exact equality, so the catalogue must yield the very
 * double values these literals give, and inputs outside the listed ranges must be held to the
 * nearest end of the range.
 */
#include "app/Catalogue.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

TEST(Catalogue, EveryPriceAsListed)
{
    const std::vector<double> prices{49,  79,  107, 133, 157, 179, 199, 217, 233, 247,
                                     260, 272, 283, 293, 302, 310, 317, 323, 328, 332};
    // users - 1 indexes the table: 1 user expects 49, 20 users expect 332.
    for (int users = 1; users <= 20; ++users)
        EXPECT_EQ(catalogue::priceForUsers(users), prices[static_cast<std::size_t>(users - 1)]) << users << " users";
    // Held within 1 to 20.
    for (const auto &[users, price] : std::vector<std::pair<int, double>>{{-5, 49}, {0, 49}, {21, 332}, {99, 332}})
        EXPECT_EQ(catalogue::priceForUsers(users), price) << users << " users";
}

// The discount bands as listed: first and last number of copies (0 for open-ended).
struct ListedBand {
    int first;
    int last;
    double discount;
};
// The bands follow on from 1 copy without gaps; the last one, with last 0, is checked at 9999
// copies.
const std::vector<ListedBand> ListedBands{
    {1, 4, 0}, {5, 9, 0.05}, {10, 19, 0.10}, {20, 29, 0.15}, {30, 39, 0.20}, {40, 49, 0.25}, {50, 0, 0.30},
};

TEST(Catalogue, DiscountAtEveryBandEndAsListed)
{
    for (const ListedBand &band : ListedBands) {
        EXPECT_EQ(catalogue::discountForCopies(band.first), band.discount) << band.first << " copies";
        // An open-ended band has no last copy, so a large order of 9999 copies is checked in its
        // place.
        EXPECT_EQ(catalogue::discountForCopies(band.last == 0 ? 9999 : band.last), band.discount)
            << band.last << " copies";
    }
    // Held within 1 to 50.
    for (const int copies : {-3, 0})
        EXPECT_EQ(catalogue::discountForCopies(copies), 0) << copies << " copies";
}

TEST(Catalogue, DiscountBandsAsListed)
{
    const std::vector<catalogue::DiscountBand> bands = catalogue::discountBands();
    // The sizes are asserted first, so indexing both vectors by i stays in range.
    ASSERT_EQ(bands.size(), ListedBands.size());
    for (std::size_t i = 0; i < bands.size(); ++i) {
        EXPECT_EQ(bands[i].firstCopies, ListedBands[i].first) << "band " << i;
        EXPECT_EQ(bands[i].lastCopies, ListedBands[i].last) << "band " << i;
        EXPECT_EQ(bands[i].discount, ListedBands[i].discount) << "band " << i;
    }
}

TEST(Catalogue, TheAgentListsFourContactLinesAndThreeCards)
{
    ASSERT_EQ(catalogue::agentCount(), 1u);
    const catalogue::AgentRecord &agent = catalogue::agent(0);
    EXPECT_EQ(agent.Label, "Australia");

    const auto lines = catalogue::contactLines(agent);
    ASSERT_EQ(lines.size(), 4u);
    // Index 2 carries telephone and facsimile on one line, joined by a comma and two spaces.
    EXPECT_TRUE(lines[2].starts_with("Telephone: "));
    EXPECT_NE(lines[2].find(",  Facsimile: "), std::string_view::npos);
    EXPECT_TRUE(lines[3].starts_with("E-mail: "));

    const auto cards = catalogue::cardTypes(agent);
    ASSERT_EQ(cards.size(), 3u);
    EXPECT_EQ(cards[0], "VISA Card");
    EXPECT_EQ(cards[1], "Master Card");
    EXPECT_EQ(cards[2], "Bank card (Australia/NZ only)");
}
