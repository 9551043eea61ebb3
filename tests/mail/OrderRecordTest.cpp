/*
 * Checks the order text the mail window sends, from the formatted total through the quoted record
 * to the enciphered, armoured lines. formatOrderTotal and makeOrderRecord are compared with exact
 * strings. makeOrderMessage is checked for refused card numbers and for its line count, and its
 * lines are read back: unarmour strips the armour, the key's reference table deciphers the bytes,
 * and the stamp's table deciphers the card field.
 */
#include "mail/OrderRecord.h"
#include "CipherOracle.h"
#include "crypto/SubstCipher.h"
#include "mail/OrderMessage.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The fax is empty and there is a single empty comment line, so both come out as "" in the record.
OrderFields sampleOrder()
{
    OrderFields order;
    order.name = "Ann Smith";
    order.company = "Acme";
    order.cardNo = "1234 5678 9012 3456";
    order.phone = "555-1234";
    order.addressLines = {"1 Main St", "Springfield"};
    order.fax = "";
    order.email = "ann@acme.example";
    order.agent = "Brevato Direct";
    order.copies = 3;
    order.users = 10;
    order.total = 1234.5;
    order.commentLines = {""};
    order.cardType = "VISA Card";
    order.cardName = "A SMITH";
    order.cardExpiry = "12/27";
    order.dateText = "12-Dec-2026";
    return order;
}

}

TEST(OrderTotal, GeneralFormatWithTheUsersSeparator)
{
    struct Case {
        double total;
        std::string separator;
        std::string text;
    };
    // The cases show the general format: no trailing zeros, "980" without a point, 0.1 + 0.2
    // printed as "0,3", and at most fifteen significant digits, so 123456789012345.6 rounds up to
    // 123456789012346.
    const std::vector<Case> cases{
        {1234.5, ".", "1234.5"},
        {980, ".", "980"},
        {132.29999999999998, ".", "132.3"},
        {0, ".", "0"},
        {1234.5, ",", "1234,5"},
        {0.1 + 0.2, ",", "0,3"},
        // Any other regional separator gives a point: the Arabic one of Egypt and Iran
        // (two UTF-8 bytes), one of several characters, none at all.
        {1155.6, "\xD9\xAB", "1155.6"},
        {1234567.891, "\xD9\xAB", "1234567.891"},
        {1155.6, ",,", "1155.6"},
        {1155.6, ". ", "1155.6"},
        {1155.6, "", "1155.6"},
        {123456789012345.6, ".", "123456789012346"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(formatOrderTotal(c.total, c.separator), c.text) << c.total;
}

TEST(OrderRecord, SeventeenFieldsInTheirOrderQuotedFromTheThird)
{
    // The second and third arguments become fields 1 and 5 as given, so the card field holds the
    // third argument rather than the typed number. Fields 1 and 2 are unquoted; from the third
    // field on, each is quoted, and the address lines are joined by CR LF.
    const std::string record = makeOrderRecord(sampleOrder(), "0123456789", "ABCDEF0123456789ABCD");
    EXPECT_EQ(record, "0123456789,12-Dec-2026,\"Ann Smith\",\"Acme\",\"ABCDEF0123456789ABCD\",\"555-1234\","
                      "\"1 Main St\r\nSpringfield\",\"\",\"ann@acme.example\",\"Brevato Direct\",\"3\",\"10\","
                      "\"1234.5\",\"\",\"VISA Card\",\"A SMITH\",\"12/27\"");
}

TEST(OrderRecord, QuotesCommasAndBlankLinesStayInsideTheirFields)
{
    OrderFields order = sampleOrder();
    // The spaces around the name are dropped and its inner quotes are doubled.
    order.name = "  Ann \"The Boss\" Smith ";
    order.company = "Smith, Jones & Co";
    // The leading and trailing blank lines vanish and a line's leading spaces are trimmed, which
    // leaves two lines joined by CR LF.
    order.addressLines = {"", "  1 Main St", "Springfield", "", ""};
    order.commentLines = {"Deliver, please", "\"fast\""};
    order.total = 980;
    const std::string record = makeOrderRecord(order, "S", "C");
    EXPECT_EQ(record, "S,12-Dec-2026,\"Ann \"\"The Boss\"\" Smith\",\"Smith, Jones & Co\",\"C\",\"555-1234\","
                      "\"1 Main St\r\nSpringfield\",\"\",\"ann@acme.example\",\"Brevato Direct\",\"3\",\"10\","
                      "\"980\",\"Deliver, please\r\n\"\"fast\"\"\",\"VISA Card\",\"A SMITH\",\"12/27\"");
}

TEST(OrderMessage, RefusesACardNumberThatBreaksTheRule)
{
    OrderFields order = sampleOrder();
    // Eight digits, a letter O among the digits, and seventeen digits are each refused. The known
    // orders below show that hyphens and a space between digits are accepted.
    for (const std::string typed : {"1234-5678", "1234 5678 9O12", "12345678901234567"}) {
        order.cardNo = typed;
        EXPECT_FALSE(makeOrderMessage(order, 1'800'000'000u, 918273u)) << typed;
    }
    order.cardNo = std::string(1 << 20, '4'); // a megabyte of digits
    EXPECT_FALSE(makeOrderMessage(order, 1'800'000'000u, 918273u));
}

TEST(OrderMessage, TwoClicksGiveTheSameNumberOfLinesButOtherContents)
{
    const OrderFields order = sampleOrder();
    const auto first = makeOrderMessage(order, 1'800'000'000u, 918273u);
    const auto second = makeOrderMessage(order, 1'800'000'007u, 918273u);
    ASSERT_TRUE(first && second);
    // The sample's record is 190 bytes (OrderRecord.SeventeenFieldsInTheirOrderQuotedFromTheThird
    // shows it); enciphered, 191 bytes fill four lines of 45 and part of a fifth.
    EXPECT_EQ(first->size(), 5u);
    EXPECT_EQ(first->size(), second->size());
    // The same length with different bytes: the stamp changes the contents but not the line count.
    EXPECT_NE(*first, *second);
}

namespace {

// The bytes the armoured lines carry, read back by the armour's definition: a count
// character of 32 + n, then groups of four characters of six bits each, "`" for 0.
std::string unarmour(const std::vector<std::string> &lines)
{
    // Each group of four characters gives 24 bits, which is three bytes, and substr keeps only as
    // many bytes as the count character announces. For example, '`' is 96, 96 - 32 = 64, and & 63
    // makes it 0. A count character 'M' (77) announces 45 bytes, which is fifteen groups. A
    // trailing group of fewer than four characters is skipped, and an empty line makes at() throw.
    std::string bytes;
    for (const std::string &line : lines) {
        const auto count = static_cast<std::size_t>(line.at(0) - 32);
        std::string carried;
        for (std::size_t i = 1; i + 3 < line.size(); i += 4) {
            int group = 0;
            for (std::size_t k = 0; k < 4; ++k)
                group = (group << 6) | ((line[i + k] - 32) & 63);
            carried += static_cast<char>(group >> 16);
            carried += static_cast<char>((group >> 8) & 0xFF);
            carried += static_cast<char>(group & 0xFF);
        }
        bytes += carried.substr(0, count);
    }
    return bytes;
}

}

TEST(OrderMessage, KnownOrdersCarryTheirRecordsAsWritten)
{
    // The stamp (field 1) and the card number (field 5) are enciphered with fresh start
    // values, so they are checked by deciphering; everything around them is literal.
    struct Known {
        OrderFields order;
        std::uint32_t stamp;
        std::string beforeCard; // from the comma after the stamp up to field 5's quote
        std::uint32_t first;
        std::uint32_t rest;
        std::string afterCard; // from field 5's closing quote to the end
    };
    // The space and tab around the name are trimmed. The blank line between the address lines is
    // kept while the outer ones go. The comma separator turns 132.29999999999998 into "132,3".
    OrderFields tricky = sampleOrder();
    tricky.name = " Ann \"The Boss\" Smith\t";
    tricky.company = "Smith, Jones & Co";
    tricky.cardNo = "1234-5678-9012-3";
    tricky.addressLines = {"", "1 Main St", "", "Springfield", ""};
    tricky.total = 132.29999999999998;
    tricky.decimalSeparator = ",";
    tricky.commentLines = {"Deliver, please"};
    tricky.cardType = "Master Card";
    tricky.dateText = "5-Mar-2001";

    // The empty name and phone each give "", and a single empty address line gives "". The fax,
    // empty in the sample, appears in its own field.
    OrderFields large = sampleOrder();
    large.name = "";
    large.cardNo = "12345678 0012";
    large.phone = "";
    large.fax = "+61 2 5550 0101";
    large.addressLines = {""};
    large.copies = 9999;
    large.users = 99;
    large.total = 2323767.6;
    large.commentLines = {"line one", "line two"};
    large.cardType = "Bank card (Australia/NZ only)";

    const std::vector<Known> known{
        {sampleOrder(), 1'797'109'744u, ",12-Dec-2026,\"Ann Smith\",\"Acme\",\"", 12345678, 90123456,
         "\",\"555-1234\",\"1 Main St\r\nSpringfield\",\"\",\"ann@acme.example\",\"Brevato Direct\",\"3\","
         "\"10\",\"1234.5\",\"\",\"VISA Card\",\"A SMITH\",\"12/27\""},
        {tricky, 983'404'800u, ",5-Mar-2001,\"Ann \"\"The Boss\"\" Smith\",\"Smith, Jones & Co\",\"", 12345678,
         500090123,
         "\",\"555-1234\",\"1 Main St\r\n\r\nSpringfield\",\"\",\"ann@acme.example\",\"Brevato Direct\","
         "\"3\",\"10\",\"132,3\",\"Deliver, please\",\"Master Card\",\"A SMITH\",\"12/27\""},
        {large, 0u, ",12-Dec-2026,\"\",\"Acme\",\"", 12345678, 400000012,
         "\",\"\",\"\",\"+61 2 5550 0101\",\"ann@acme.example\",\"Brevato Direct\",\"9999\",\"99\","
         "\"2323767.6\",\"line one\r\nline two\",\"Bank card (Australia/NZ only)\",\"A SMITH\",\"12/27\""},
    };
    const std::uint32_t key = 918273u;
    const crypto::SubstTable keyTable = referenceSubstTable(key);
    for (const Known &k : known) {
        const auto lines = makeOrderMessage(k.order, k.stamp, key);
        ASSERT_TRUE(lines);
        // Deciphering every byte with the key table gives the record with its stamp and card
        // fields still in their enciphered form.
        const std::string record = decipherBytes(unarmour(*lines), keyTable);
        // Guards the substr calls: ten characters of stamp, the literal text before the card,
        // twenty characters of card, and at least one byte more.
        ASSERT_GT(record.size(), 10 + k.beforeCard.size() + 20);

        const std::string stampText = record.substr(0, 10);
        EXPECT_EQ(decipherInt(stampText, keyTable), k.stamp);
        // The card field starts right after the stamp and the literal prefix. Its two
        // ten-character halves are deciphered separately with the table built from the stamp.
        const std::string cardText = record.substr(10 + k.beforeCard.size(), 20);
        const crypto::SubstTable stampTable = referenceStampTable(k.stamp);
        EXPECT_EQ(decipherInt(cardText.substr(0, 10), stampTable), k.first);
        EXPECT_EQ(decipherInt(cardText.substr(10), stampTable), k.rest);
        // Rebuilding the record from the raw stamp and card text and the expected literals checks
        // every other byte exactly.
        EXPECT_EQ(record, stampText + k.beforeCard + cardText + k.afterCard);
    }
}
