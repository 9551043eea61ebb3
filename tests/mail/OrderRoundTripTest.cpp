// Orders of every shape go through the e-mail road's message and back through the
// seller's decoder, and come out byte for byte as the record carries them.
#include "decode/OrderDecoder.h"
#include "mail/OrderMessage.h"

#include <gtest/gtest.h>

#include <array>
#include <random>
#include <string>
#include <vector>

namespace {

// Produces every random part of an order from one shared Mersenne Twister, so a given seed yields
// the same orders on every run; each call advances that state, so the order of calls in the test
// decides which value each field receives.
class OrderGenerator {
public:
    explicit OrderGenerator(unsigned seed)
        : random_(seed)
    {
    }

    // Both bounds are included: pick(0, 3) returns one of four values, so pick(0, 3) == 0 holds
    // about a quarter of the time.
    int pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }

    std::string text()
    {
        static const std::array<std::string, 14> pieces{
            "Ann",
            " ",
            ",",
            "\"",
            "\"\"",
            "\r\n",
            "\t",
            "Ελληνικά",
            "日本語",
            "العربية",
            "\xF0\x9F\x98\x80",
            "\xE9\xFC",
            "\x01\x1F",
            "O'Brien & Co.",
        };
        std::string out;
        // About one text in five is empty; the rest have 1 to 12 pieces.
        const int length = pick(0, 4) == 0 ? 0 : pick(1, 12);
        for (int i = 0; i < length; ++i) {
            // A quarter of the pieces are a single random byte, which may be 0, a control byte or
            // half of a multi-byte sequence; the rest are whole entries of the table.
            if (pick(0, 3) == 0)
                out += static_cast<char>(pick(0, 255)); // any byte at all
            else
                out += pieces[static_cast<std::size_t>(pick(0, pieces.size() - 1))];
        }
        // Roughly one text in 31 gets a run of 100 to 5000 'L' characters appended.
        if (pick(0, 30) == 0)
            out += std::string(static_cast<std::size_t>(pick(100, 5000)), 'L'); // a long text
        return out;
    }

    std::vector<std::string> memo()
    {
        // A memo always has at least one line, and a line may itself be empty or hold CR LF.
        std::vector<std::string> lines(static_cast<std::size_t>(pick(1, 5)));
        for (std::string &line : lines)
            line = text();
        return lines;
    }

    // A card number as typed, and the digits it stands for.
    std::pair<std::string, std::string> cardNumber()
    {
        std::string typed;
        std::string digits;
        const int count = pick(9, 16);
        for (int i = 0; i < count; ++i) {
            // Each of the first three digits is '0' with odds of at least one half, so card
            // numbers often begin with zeros.
            const char digit = static_cast<char>('0' + (i < 3 && pick(0, 1) ? 0 : pick(0, 9)));
            digits += digit;
            typed += digit;
            // About one digit in six is followed by a space, dash, dot or slash in the typed text
            // only, so typed "41-11" stands for digits "4111".
            if (pick(0, 5) == 0)
                typed += " -./"[pick(0, 3)];
        }
        return {typed, digits};
    }

    std::string dateText()
    {
        static const std::array<std::string, 4> dates{"12-Dec-2026", "1-janv.-2027", "28-дек.-2026", "3-12月-2026"};
        return dates[static_cast<std::size_t>(pick(0, dates.size() - 1))];
    }

    // The default distribution covers the whole 32-bit range.
    std::uint32_t stamp() { return std::uniform_int_distribution<std::uint32_t>()(random_); }

private:
    std::mt19937 random_;
};

// A field as the record carries it: without the bytes 0 to 32 at either end.
std::string trimmed(const std::string &value)
{
    // The cast keeps bytes 128 to 255, which are negative as a signed char, from counting as
    // blank.
    const auto blank = [](char c) { return static_cast<unsigned char>(c) <= 32; };
    std::size_t begin = 0;
    std::size_t end = value.size();
    while (begin < end && blank(value[begin]))
        ++begin;
    // Stopping at begin means an all-blank value gives an empty string.
    while (end > begin && blank(value[end - 1]))
        --end;
    return value.substr(begin, end - begin);
}

std::string joinedWithCrLf(const std::vector<std::string> &lines)
{
    std::string joined;
    // CR LF goes between lines but not after the last: {"a", "b"} gives "a\r\nb".
    for (std::size_t i = 0; i < lines.size(); ++i)
        joined += (i == 0 ? "" : "\r\n") + lines[i];
    return joined;
}

bool isUpperHex(const std::string &text, std::size_t length)
{
    // Lowercase hex letters fail the check.
    return text.size() == length && text.find_first_not_of("0123456789ABCDEF") == std::string::npos;
}

// Totals with their texts in the record, worked out by hand.
struct Total {
    double amount;
    std::string separator;
    std::string text;
};
// Each amount is paired with the text the record must show: 132.29999999999998 with separator ","
// must read "132,3", and 980 must show no decimals at all.
const std::array<Total, 6> totals{{
    {1234.5, ".", "1234.5"},
    {980, ",", "980"},
    {132.29999999999998, ",", "132,3"},
    {0.07, ".", "0.07"},
    {999999.99, ",", "999999,99"},
    {2323767.6, ".", "2323767.6"},
}};

// The body as the seller receives it: sometimes as a whole e-mail, sometimes only the lines.
std::string receivedMessage(const std::vector<std::string> &lines, bool asEmail)
{
    std::string body = joinedWithCrLf(lines);
    if (!asEmail)
        return body;
    // The headers and the trailing signature make the decoder find the order lines inside a whole
    // message.
    return "From: orders@brevato.example\r\nTo: orders@brevato.example\r\nSubject: BV V3 Registration\r\n"
           "Date: Sat, 12 Dec 2026 21:09:04 +0000\r\n\r\n"
           + body + "\r\n\r\n-- \r\nSent by hand\r\n";
}

}

TEST(OrderRoundTrip, EveryGeneratedOrderDecodesToTheSameFields)
{
    // A fixed seed makes every failing round repeat exactly on the next run.
    OrderGenerator generate(20261212);
    const std::array<std::uint32_t, 4> keys{918273u, 0u, 65535u, 0xFFFFFFFFu};
    for (int round = 0; round < 400; ++round) {
        OrderFields order;
        order.name = generate.text();
        order.company = generate.text();
        const auto [typed, digits] = generate.cardNumber();
        order.cardNo = typed;
        order.phone = generate.text();
        order.addressLines = generate.memo();
        order.fax = generate.text();
        order.email = generate.text();
        order.agent = generate.text();
        order.copies = generate.pick(1, 9999);
        order.users = generate.pick(1, 99);
        const Total &total = totals[static_cast<std::size_t>(generate.pick(0, totals.size() - 1))];
        order.total = total.amount;
        order.decimalSeparator = total.separator;
        order.commentLines = generate.memo();
        order.cardType = generate.text();
        order.cardName = generate.text();
        order.cardExpiry = generate.text();
        order.dateText = generate.dateText();
        const std::uint32_t stamp = generate.stamp();
        // round % 4 picks the key, so each key serves 100 of the 400 rounds.
        const std::uint32_t key = keys[static_cast<std::size_t>(round) % keys.size()];

        const auto lines = makeOrderMessage(order, stamp, key);
        ASSERT_TRUE(lines) << "card " << typed;
        // round % 2 alternates bare lines with the whole e-mail.
        const decode::DecodedOrder decoded = decode::decodeOrderMessage(receivedMessage(*lines, round % 2), key);

        // Fields 0 and 4 are compared with themselves, since their enciphered text is not
        // predicted here; memos are joined first and then trimmed, so only blanks at the ends of
        // the whole memo are dropped.
        const std::array<std::string, decode::OrderFieldCount> expected{
            decoded.fields[0], // the enciphered stamp: its shape below, its value through decoded.stamp
            order.dateText,
            trimmed(order.name),
            trimmed(order.company),
            decoded.fields[4], // the enciphered card: its shape below, its digits through decoded.cardNumber
            trimmed(order.phone),
            trimmed(joinedWithCrLf(order.addressLines)),
            trimmed(order.fax),
            trimmed(order.email),
            trimmed(order.agent),
            std::to_string(order.copies),
            std::to_string(order.users),
            total.text,
            trimmed(joinedWithCrLf(order.commentLines)),
            trimmed(order.cardType),
            trimmed(order.cardName),
            trimmed(order.cardExpiry),
        };
        // The stamp must be exactly 10 uppercase hex characters and the card exactly 20.
        ASSERT_TRUE(isUpperHex(decoded.fields[0], 10)) << "round " << round << ": " << decoded.fields[0];
        ASSERT_TRUE(isUpperHex(decoded.fields[4], 20)) << "round " << round << ": " << decoded.fields[4];
        ASSERT_EQ(decoded.stamp, stamp) << "round " << round;
        ASSERT_EQ(decoded.cardNumber, digits) << "round " << round;
        for (std::size_t f = 0; f < expected.size(); ++f)
            ASSERT_EQ(decoded.fields[f], expected[f]) << "round " << round << ", field " << f + 1;
    }
}
