/*
 * Turns a user count and a copy count into the price captions the form shows and the order total,
 * using the catalogue's price and discount tables. It also builds the text telling the customer
 * about volume discounts the first time the order moves away from one copy.
 */
#include "app/PriceComputation.h"

#include "app/Catalogue.h"
#include "text/NumberText.h"

#include <cmath>
#include <cstdio>

namespace {

template <typename... Args> std::string format(const char *pattern, Args... args)
{
    char buffer[64];
    // Formats into a 64-byte stack buffer and builds the string from the length snprintf reports.
    const int length = std::snprintf(buffer, sizeof buffer, pattern, args...);
    return std::string(buffer, static_cast<std::size_t>(length));
}

}

PriceCaptions computePriceCaptions(int users, int copies)
{
    const double price = catalogue::priceForUsers(users);
    const double discount = catalogue::discountForCopies(copies);
    // The discount is a fraction taken off each copy: a price of 49.00 with 0.05 off gives 46.55
    // each.
    const double unitPrice = (1.0 - discount) * price;

    PriceCaptions captions;
    // "US$%.2lf each", "X%d - Dis %4.1lf%%" and "= US$%.2lf", with a point under any locale.
    captions.priceEach = "US$" + fixedDecimal(unitPrice, 2) + " each";
    // Without a discount the caption has a space after the X ("X 1"), which is the exact text
    // leavesSingleCopy compares against; with a discount there is none ("X5 - Dis  5.0%").
    captions.copies = discount > 0 ? format("X%d - Dis ", copies) + fixedDecimal(discount * 100, 1, 4) + "%"
                                   : format("X %d", copies);
    // Continuing the example, 5 copies at 46.55 give 232.75, stored unrounded and shown with two
    // decimals.
    captions.orderTotal = copies * unitPrice;
    captions.total = "= US$" + fixedDecimal(captions.orderTotal, 2);
    return captions;
}

bool leavesSingleCopy(const std::string &oldCaption, const std::string &newCaption)
{
    // True only on leaving exactly "X 1": "X 1" to "X 2" is true, but "X 2" to "X 3" and "X 2" to
    // "X 1" are not.
    return oldCaption == SingleCopyCaption && newCaption != SingleCopyCaption;
}

std::string volumeDiscountMessage()
{
    std::string text = "You are ordering more than one copy. Larger orders carry a volume "
                       "discount on the price of each copy:\n";
    for (const catalogue::DiscountBand &band : catalogue::discountBands()) {
        // Bands that give nothing off are left out of the message.
        if (band.discount <= 0)
            continue;
        // Rounding keeps a stored 0.05 showing as 5 even if the product comes out a hair under.
        const long percent = std::lround(band.discount * 100);
        // A last copy count of 0 marks the open-ended top band.
        if (band.lastCopies == 0)
            text += format("\n%d or more copies: %ld%% off", band.firstCopies, percent);
        else
            text += format("\n%d to %d copies: %ld%% off", band.firstCopies, band.lastCopies, percent);
    }
    return text;
}
