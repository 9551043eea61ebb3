/*
 * Turns OrderFields into one comma-separated record: the stamp text and date first and bare, then
 * fifteen values each passed through fldQuoteStr. formatOrderTotal writes the total.
 */
#include "mail/OrderRecord.h"

#include "text/FieldText.h"

#include <array>
#include <charconv>

std::string formatOrderTotal(double total, std::string_view decimalSeparator)
{
    std::array<char, 64> buffer{};
    // General format with 15 significant digits: 1234.5 gives "1234.5", 0.1 + 0.2 gives "0.3", and
    // 1e20 gives "1e+20".
    const auto result
        = std::to_chars(buffer.data(), buffer.data() + buffer.size(), total, std::chars_format::general, 15);
    std::string text(buffer.data(), result.ptr);
    // Only a "," separator replaces the point; any other separator leaves ".".
    if (const auto point = text.find('.'); point != std::string::npos && decimalSeparator == ",")
        text[point] = ',';
    return text;
}

std::string makeOrderRecord(const OrderFields &order, std::string_view stampText, std::string_view cardText)
{
    // Two fewer than the 17 record fields, because the stamp and date are appended bare; the card
    // text is third here and so field 5 of the record.
    const std::array<std::string, OrderRecordFieldCount - 2> quoted{
        order.name,
        order.company,
        std::string(cardText),
        order.phone,
        joinLines(order.addressLines),
        order.fax,
        order.email,
        order.agent,
        std::to_string(order.copies),
        std::to_string(order.users),
        formatOrderTotal(order.total, order.decimalSeparator),
        joinLines(order.commentLines),
        order.cardType,
        order.cardName,
        order.cardExpiry,
    };
    std::string record;
    record.append(stampText).append(",").append(order.dateText);
    for (const std::string &value : quoted)
        record.append(",").append(fldQuoteStr(value));
    return record;
}
