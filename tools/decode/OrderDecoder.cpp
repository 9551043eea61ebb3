/*
 * Reverses the order encipherment. decodeOrderMessage reads a message's armoured bytes, and
 * decodeOrderBytes deciphers them with the key's substitution table into a comma-separated record.
 * splitOrderRecord then cuts that record into its 17 fields. The stamp in field 1 is deciphered
 * with the same key table, and it in turn seeds the table for the card number in field 5. Every
 * failure is a DecodeError with a readable reason; decodeOrderMessage catches these to try other
 * readings of the armour, and if none works it rethrows the first.
 */
#include "decode/OrderDecoder.h"

#include "decode/ArmourReader.h"
#include "decode/DecodeError.h"

#include <optional>

namespace decode {

namespace {

// Five enciphered bytes: one start value and the four bytes of a 32-bit value.
constexpr std::size_t IntHexDigits = 10;

int hexValue(char c)
{
    // Only upper-case hexadecimal digits are accepted; "a" to "f" give -1 and make the text no
    // enciphered number.
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool isEncipheredInt(std::string_view text)
{
    if (text.size() != IntHexDigits)
        return false;
    for (const char c : text)
        if (hexValue(c) < 0)
            return false;
    return true;
}

std::string digitsOf(std::uint32_t value, std::size_t width)
{
    std::string digits = std::to_string(value);
    // The width must be at least the digit count, which the range checks in decipherCardNumber
    // guarantee for both calls.
    return std::string(width - digits.size(), '0') + digits;
}

[[noreturn]] void fail(const std::string &what)
{
    throw DecodeError(what);
}

}

std::string decipherBuffer(std::string_view enciphered, const crypto::SubstTable &table)
{
    std::string source;
    // With fewer than two bytes there is at most the start value, so the result is empty.
    if (enciphered.size() < 2)
        return source;
    source.resize(enciphered.size() - 1);
    const auto *in = reinterpret_cast<const unsigned char *>(enciphered.data());
    auto *out = reinterpret_cast<unsigned char *>(source.data());
    // The start value is taken from the first byte alone. A change there garbles every output
    // byte, while a change in any later byte garbles the two output bytes that read it.
    const unsigned start = table[in[0]];
    for (std::size_t i = 0; i + 1 < enciphered.size(); ++i)
        out[i] = static_cast<unsigned char>(table[in[i + 1]] - start - in[i]);
    return source;
}

std::uint32_t decipherInt(std::string_view hex, const crypto::SubstTable &table)
{
    if (!isEncipheredInt(hex))
        fail("\"" + std::string(hex.substr(0, 40)) + "\" is not an enciphered number of 10 hexadecimal digits");
    std::string bytes;
    // Each pair of digits makes one byte: 10 digits give 5 bytes, and decipherBuffer drops the
    // first as its start value, leaving exactly 4 bytes for the 32 bits.
    for (std::size_t i = 0; i < hex.size(); i += 2)
        bytes.push_back(static_cast<char>(hexValue(hex[i]) * 16 + hexValue(hex[i + 1])));
    std::uint32_t value = 0;
    for (const char b : decipherBuffer(bytes, table)) // most significant byte first
        value = (value << 8) | static_cast<std::uint8_t>(b);
    return value;
}

std::string decipherCardNumber(std::string_view cardText, std::uint32_t stamp)
{
    if (cardText.size() != 2 * IntHexDigits || !isEncipheredInt(cardText.substr(0, IntHexDigits))
        || !isEncipheredInt(cardText.substr(IntHexDigits)))
        fail("field 5 (card number) is not 20 hexadecimal digits");
    const crypto::SubstTable table = crypto::makeStampSubstTable(stamp);
    const std::uint32_t first = decipherInt(cardText.substr(0, IntHexDigits), table);
    std::uint32_t rest = decipherInt(cardText.substr(IntHexDigits), table);
    const auto broken = [] { fail("the card number does not decipher: the time stamp or field 5 was changed"); };
    // The first part is always written as 8 digits, zero-padded, so any value of 9 digits shows a
    // wrong stamp or a changed field.
    if (first >= 100'000'000)
        broken();
    // A rest of 100 000 000 or more carries its digit count (1 to 7) in front.
    std::size_t restDigits = 8;
    // For example, a rest of 300000042 gives 3 digits and a rest of 42, which is under the limit
    // of 1000 and is written as "042". A rest under 100000000 is always written as 8 digits.
    if (rest >= 100'000'000) {
        restDigits = rest / 100'000'000;
        rest %= 100'000'000;
        std::uint32_t limit = 1;
        // The loop stops at 8 so that limit stays within 32 bits even when restDigits is large;
        // the check below then rejects it.
        for (std::size_t i = 0; i < restDigits && i < 8; ++i)
            limit *= 10;
        if (restDigits > 7 || rest >= limit)
            broken();
    }
    return digitsOf(first, 8) + digitsOf(rest, restDigits);
}

std::array<std::string, OrderFieldCount> splitOrderRecord(std::string_view record)
{
    std::array<std::string, OrderFieldCount> fields{};
    std::size_t pos = 0;
    const auto endsAfter = [&](std::size_t field) {
        fail("the order record ends after " + std::to_string(field) + " of its " + std::to_string(OrderFieldCount)
             + " fields");
    };

    // Fields 1 and 2 are bare: up to the next comma.
    for (std::size_t f = 0; f < 2; ++f) {
        // A record without a comma after field 2 fails as ending after 1 or 2 fields; bare fields
        // keep any quotes as they stand.
        const std::size_t comma = record.find(',', pos);
        if (comma == std::string_view::npos)
            endsAfter(f);
        fields[f] = record.substr(pos, comma - pos);
        pos = comma + 1;
    }

    for (std::size_t f = 2; f < OrderFieldCount; ++f) {
        // Made only for an error: building it for every field cost more than the split.
        const auto where = [f] { return "field " + std::to_string(f + 1) + " of the order record"; };
        if (pos >= record.size())
            endsAfter(f);
        if (record[pos] != '"')
            fail(where() + " does not begin with a double quote");
        ++pos;
        std::string &value = fields[f];
        for (;;) {
            const std::size_t quote = record.find('"', pos);
            if (quote == std::string_view::npos)
                fail(where() + " has no closing double quote");
            value.append(record.substr(pos, quote - pos));
            pos = quote + 1;
            // A quote followed directly by another quote is one literal quote inside the field:
            // "a""b" gives a"b.
            if (pos < record.size() && record[pos] == '"') {
                value.push_back('"');
                ++pos;
                continue;
            }
            break;
        }
        const bool last = f + 1 == OrderFieldCount;
        if (last) {
            // Nothing may follow the 17th field; a comma there means extra fields, and anything
            // else is stray bytes.
            if (pos != record.size())
                fail(record[pos] == ',' ? "the order record has more than 17 fields"
                                        : where() + " has bytes after its closing double quote");
        } else {
            if (pos >= record.size())
                endsAfter(f + 1);
            if (record[pos] != ',')
                fail(where() + " has bytes after its closing double quote");
            ++pos;
        }
    }
    return fields;
}

namespace {

// The order key's table, built once for a batch of orders under the same key.
const crypto::SubstTable &keyTableOf(std::uint32_t orderKey)
{
    // Kept per thread, so threads never share a table. It is rebuilt only when the key changes,
    // and the returned reference stays valid until the same thread asks for another key.
    thread_local std::optional<std::uint32_t> builtFor;
    thread_local crypto::SubstTable table{};
    if (builtFor != orderKey) {
        table = crypto::makeKeySubstTable(orderKey);
        builtFor = orderKey;
    }
    return table;
}

}

DecodedOrder decodeOrderBytes(const std::string &enciphered, std::uint32_t orderKey)
{
    if (enciphered.size() < 2)
        fail("the armoured lines carry no order record");

    const crypto::SubstTable &keyTable = keyTableOf(orderKey);
    const std::string record = decipherBuffer(enciphered, keyTable);

    // A wrong key turns the record into noise; its first field shows it at once.
    if (record.size() <= IntHexDigits || !isEncipheredInt(std::string_view(record).substr(0, IntHexDigits))
        || record[IntHexDigits] != ',')
        fail("the message does not decipher to an order record: wrong key, or armoured lines are missing or were "
             "changed");

    DecodedOrder order;
    order.fields = splitOrderRecord(record);
    // The stamp is needed first, because it seeds the table that deciphers the card number.
    order.stamp = decipherInt(order.fields[0], keyTable);
    order.cardNumber = decipherCardNumber(order.fields[4], order.stamp);
    return order;
}

DecodedOrder decodeOrderMessage(std::string_view message, std::uint32_t orderKey)
{
    try {
        return decodeOrderBytes(readArmouredBytes(message), orderKey);
    } catch (const DecodeError &) {
        // The whole block failed to decode, so each reading taken without the block's edge lines
        // is tried in turn; the first that decodes wins.
        for (const std::string &enciphered : readArmouredBytesWithoutEdges(message)) {
            try {
                return decodeOrderBytes(enciphered, orderKey);
            } catch (const DecodeError &) {
            }
        }
        // By now the inner handlers have ended, so this rethrows the whole block's error rather
        // than a candidate's.
        throw; // what was wrong with the whole block
    }
}

}
