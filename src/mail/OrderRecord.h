#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The order as the main window holds it at the press of E-mail: UTF-8 bytes and
// numbers, nothing of the widgets.
struct OrderFields {
    std::string name{};
    std::string company{};
    std::string cardNo{}; // as typed
    std::string phone{};
    std::vector<std::string> addressLines{};
    std::string fax{};
    std::string email{};
    std::string agent{};
    int copies = 1;
    int users = 1;
    double total = 0;
    std::string decimalSeparator = "."; // the user's regional one, as UTF-8
    std::vector<std::string> commentLines{};
    std::string cardType{};
    std::string cardName{};
    std::string cardExpiry{};
    std::string dateText{};
};

// The number of fields of an order record.
inline constexpr int OrderRecordFieldCount = 17;

// The total in the general format: at most 15 significant digits, no trailing zeros,
// no thousands separator, the regional decimal separator when it is "." or "," and "."
// for any other (the Arabic "٫", a separator of several characters), which no spreadsheet
// or script at the seller's would read as part of a number.
std::string formatOrderTotal(double total, std::string_view decimalSeparator);

// One comma-separated record of 17 fields: the stamp text and the date bare, the rest
// quoted, with the enciphered card text as field 5.
std::string makeOrderRecord(const OrderFields &order, std::string_view stampText, std::string_view cardText);
