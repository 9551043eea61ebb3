/*
 * Checks an order before it is printed or e-mailed and returns the message of the first rule it
 * breaks, in a fixed order: company, then the contact fields, then the card fields. The two roads
 * differ in which contact fields count and in whether a card is required.
 */
#include "app/OrderChecks.h"

namespace {

bool isFilled(const std::string &text)
{
    return !text.empty();
}

bool isCardPayment(const OrderCheckInput &order)
{
    return order.paymentIndex > 0;
}

std::optional<std::string> checkCardFields(const OrderCheckInput &order)
{
    if (!isFilled(order.cardName))
        return OrderMessages::CardNameMissing;
    if (!isFilled(order.cardNo))
        return OrderMessages::CardNoMissing;
    if (!isFilled(order.cardExpiry))
        return OrderMessages::CardExpiryMissing;
    return std::nullopt;
}

}

std::optional<std::string> checkForPrint(const OrderCheckInput &order)
{
    if (!isFilled(order.company))
        return OrderMessages::CompanyMissing;
    // For print, any one of the three contact fields is enough, so an order with only an e-mail
    // address passes this rule.
    if (!isFilled(order.phone) && !isFilled(order.fax) && !isFilled(order.email))
        return OrderMessages::NoContactForPrint;
    if (isCardPayment(order))
        return checkCardFields(order);
    return std::nullopt;
}

std::optional<std::string> checkForEmail(const OrderCheckInput &order)
{
    if (!isFilled(order.company))
        return OrderMessages::CompanyMissing;
    // For e-mail, the address does not count as contact; telephone or facsimile is still needed,
    // and the address is checked next.
    if (!isFilled(order.phone) && !isFilled(order.fax))
        return OrderMessages::NoContactForEmail;
    if (!isFilled(order.email))
        return OrderMessages::EmailMissing;
    // E-mail orders must be paid by card: payment index 0 stops here, before the card fields are
    // looked at.
    if (!isCardPayment(order))
        return OrderMessages::CardNotSelected;
    return checkCardFields(order);
}
