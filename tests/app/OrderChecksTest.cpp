/*
 * Runs checkForPrint and checkForEmail over one table of order inputs, each row giving the message
 * expected from each route, or none when the order passes. The expected texts are written out
 * literally, so a change to the code's own wording fails here. The card helper turns a copy of a
 * base order into a card payment; every case goes through both checks, and failures are labelled
 * with the case's description.
 */
#include "app/OrderChecks.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

// The messages as the user reads them, written out here so that a slip in the code's
// own texts shows.
const std::string CompanyMissing = "The field \"Company\" needs to be filled.";
const std::string NoContactForPrint = "At least one of the fields: Telephone, Facsimile or E-mail must be filled.";
const std::string NoContactForEmail = "At least one of the fields: Telephone or Facsimile must be filled.";
const std::string EmailMissing = "The field E-mail must be filled.";
const std::string CardNameMissing = "The field 'Name on Card' must be filled.";
const std::string CardNoMissing = "The field 'Credit Card No' must be filled.";
const std::string CardExpiryMissing = "The field 'Expiration Date' must be filled.";
const std::string CardNotSelected = "You need to select a credit card in the field 'Payment Type'.";

// An empty optional in print or email means that route accepts the order.
struct CheckCase {
    const char *what;
    OrderCheckInput order;
    std::optional<std::string> print;
    std::optional<std::string> email;
};

// Takes the order by value, so the shared base orders stay as they are.
OrderCheckInput card(OrderCheckInput order, std::string name, std::string number, std::string expiry)
{
    order.paymentIndex = 1;
    order.cardName = std::move(name);
    order.cardNo = std::move(number);
    order.cardExpiry = std::move(expiry);
    return order;
}

}

TEST(OrderChecks, BothProfiles)
{
    const OrderCheckInput empty;
    const OrderCheckInput companyOnly{.company = "Acme"};
    const OrderCheckInput phoneAndEmail{.company = "Acme", .phone = "555", .email = "a@b.c"};
    const OrderCheckInput emailOnly{.company = "Acme", .email = "a@b.c"};
    const OrderCheckInput phoneOnly{.company = "Acme", .phone = "555"};
    const OrderCheckInput faxAndEmail{.company = "Acme", .fax = "556", .email = "a@b.c"};
    // Card texts stay filled while bank check is chosen, so this order has complete card data
    // under bank check.
    OrderCheckInput cardsTypedThenBankCheck = card(phoneAndEmail, "J Citizen", "4111 1111 1111 1111", "12/29");
    cardsTypedThenBankCheck.paymentIndex = 0;

    // "company of one blank" shows that a single space counts as a filled company; "print by card
    // needs no e-mail" shows that only the e-mail route requires an e-mail; "card complete, any
    // expiry" passes both routes with any expiry text.
    const std::vector<CheckCase> cases{
        {"empty form", empty, CompanyMissing, CompanyMissing},
        {"company of one blank", {.company = " ", .phone = "1", .email = "e"}, std::nullopt, CardNotSelected},
        {"no way of contact", companyOnly, NoContactForPrint, NoContactForEmail},
        {"e-mail only", emailOnly, std::nullopt, NoContactForEmail},
        {"bank check", phoneAndEmail, std::nullopt, CardNotSelected},
        {"telephone without e-mail", phoneOnly, std::nullopt, EmailMissing},
        {"fax counts as contact", faxAndEmail, std::nullopt, CardNotSelected},
        {"card without name", card(phoneAndEmail, "", "1", "1"), CardNameMissing, CardNameMissing},
        {"card without number", card(phoneAndEmail, "J", "", "1"), CardNoMissing, CardNoMissing},
        {"card without expiry", card(phoneAndEmail, "J", "1", ""), CardExpiryMissing, CardExpiryMissing},
        {"card complete, any expiry", card(phoneAndEmail, "J", "123", "x"), std::nullopt, std::nullopt},
        {"card fields typed, bank check chosen", cardsTypedThenBankCheck, std::nullopt, CardNotSelected},
        {"print by card needs no e-mail", card(phoneOnly, "J", "1", "1"), std::nullopt, EmailMissing},
    };
    for (const CheckCase &c : cases) {
        // The description goes into the failure output, so a failing row can be found in the
        // table.
        EXPECT_EQ(checkForPrint(c.order), c.print) << c.what;
        EXPECT_EQ(checkForEmail(c.order), c.email) << c.what;
    }
}
