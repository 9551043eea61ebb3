#pragma once

#include <optional>
#include <string>

// What the checks of an order read from the form, at the moment of the button press.
struct OrderCheckInput {
    std::string company{};
    std::string phone{};
    std::string fax{};
    std::string email{};
    int paymentIndex = 0; // 0 is "Bank Check/ Money Order", above 0 a card type
    std::string cardName{};
    std::string cardNo{};
    std::string cardExpiry{};
};

// The exact messages the checks show.
namespace OrderMessages {
inline constexpr const char *CompanyMissing = "The field \"Company\" needs to be filled.";
inline constexpr const char *NoContactForPrint
    = "At least one of the fields: Telephone, Facsimile or E-mail must be filled.";
inline constexpr const char *NoContactForEmail = "At least one of the fields: Telephone or Facsimile must be filled.";
inline constexpr const char *EmailMissing = "The field E-mail must be filled.";
inline constexpr const char *CardNameMissing = "The field 'Name on Card' must be filled.";
inline constexpr const char *CardNoMissing = "The field 'Credit Card No' must be filled.";
inline constexpr const char *CardExpiryMissing = "The field 'Expiration Date' must be filled.";
inline constexpr const char *CardNotSelected = "You need to select a credit card in the field 'Payment Type'.";
inline constexpr const char *InvalidCardNumber
    = "Invalid credit card number.  Please check and re-enter credit card no.";
}

// Each returns the message of the first check that fails, or nothing when all pass.
// A field counts as filled when it holds at least one character; blanks count.
std::optional<std::string> checkForPrint(const OrderCheckInput &order);
// The card-number rule is not applied here: the e-mail road applies it when it
// enciphers the number.
std::optional<std::string> checkForEmail(const OrderCheckInput &order);
