#include "mail/OrderRecord.h"
#include "mail/OrderMessage.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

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
    const std::vector<Case> cases{
        {1234.5, ".", "1234.5"},
        {980, ".", "980"},
        {132.29999999999998, ".", "132.3"},
        {0, ".", "0"},
        {1234.5, ",", "1234,5"},
        {0.1 + 0.2, ",", "0,3"},
        {1234567.891, "\xD9\xAB",
         "1234567\xD9\xAB"
         "891"}, // a separator of two UTF-8 bytes
        {123456789012345.6, ".", "123456789012346"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(formatOrderTotal(c.total, c.separator), c.text) << c.total;
}

TEST(OrderRecord, SeventeenFieldsInTheirOrderQuotedFromTheThird)
{
    const std::string record = makeOrderRecord(sampleOrder(), "0123456789", "ABCDEF0123456789ABCD");
    EXPECT_EQ(record, "0123456789,12-Dec-2026,\"Ann Smith\",\"Acme\",\"ABCDEF0123456789ABCD\",\"555-1234\","
                      "\"1 Main St\r\nSpringfield\",\"\",\"ann@acme.example\",\"Brevato Direct\",\"3\",\"10\","
                      "\"1234.5\",\"\",\"VISA Card\",\"A SMITH\",\"12/27\"");
}

TEST(OrderRecord, QuotesCommasAndBlankLinesStayInsideTheirFields)
{
    OrderFields order = sampleOrder();
    order.name = "  Ann \"The Boss\" Smith ";
    order.company = "Smith, Jones & Co";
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
    const std::size_t recordSize = makeOrderRecord(order, std::string(10, 'X'), std::string(20, 'X')).size();
    EXPECT_EQ(first->size(), (recordSize + 1 + 44) / 45);
    EXPECT_EQ(first->size(), second->size());
    EXPECT_NE(*first, *second);
}
