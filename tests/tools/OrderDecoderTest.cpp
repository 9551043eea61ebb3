/*
 * Tests run the whole order-decoding path under GoogleTest. Armoured mail text is read back into
 * bytes, the bytes are split into a 17-field order record whose card number is checked, and
 * reports are formatted as text, JSON and CSV, with masking, escaping and spreadsheet guards. Most
 * messages are built by makeOrderMessage from one fixed sample order under the constant Key and
 * Stamp, so each decode can be checked against what was written. DuplicateFinder is driven
 * separately with hand-built orders, and each call to its check method sees all the orders checked
 * before it.
 */
#include "decode/OrderDecoder.h"
#include "crypto/Armour.h"
#include "decode/ArmourReader.h"
#include "decode/DecodeError.h"
#include "decode/DuplicateFinder.h"
#include "decode/OrderReport.h"
#include "mail/OrderMessage.h"
#include "text/FieldText.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

using decode::DecodeError;

namespace {

// The same key both builds and reads every message here; errorOf takes another key only to show
// that a wrong one is refused.
constexpr std::uint32_t Key = 918273;
constexpr std::uint32_t Stamp = 1'797'109'744; // 2026-12-12 21:09:04 UTC

// Several values need special handling: the company holds a comma, the card number holds spaces,
// the address spans two lines and the comment holds double quotes. Facsimile is left unset, so its
// field decodes empty.
OrderFields sampleOrder()
{
    OrderFields order;
    order.name = "Ann Smith";
    order.company = "Smith, Jones & Co";
    order.cardNo = "0012 3456 0000 0789";
    order.phone = "555-1234";
    order.addressLines = {"1 Main St", "Springfield"};
    order.email = "ann@acme.example";
    order.agent = "Brevato Direct";
    order.copies = 3;
    order.users = 10;
    order.total = 1234.5;
    order.commentLines = {"Call \"first\""};
    order.cardType = "VISA Card";
    order.cardName = "A SMITH";
    order.cardExpiry = "12/27";
    order.dateText = "12-Dec-2026";
    return order;
}

std::vector<std::string> sampleLines()
{
    // The sample order is expected to build, so the result is dereferenced without a check.
    return *makeOrderMessage(sampleOrder(), Stamp, Key);
}

std::string sampleMessage()
{
    return joinLines(sampleLines());
}

// The armoured message of a record written by someone else, under Key.
std::string messageOfRecord(const std::string &record)
{
    // Only the low 16 bits of Key seed the table: 918273 & 0xFFFF is 769.
    crypto::SubstTable table{};
    crypto::makeSubstTable(table, static_cast<std::int32_t>(Key & 0xFFFF));
    std::vector<std::string> lines;
    // Records written this way need not be valid orders, so the decoder's own field and card
    // checks can be reached.
    crypto::encodeToLines(lines, record, table);
    return joinLines(lines);
}

// Other exception types pass straight through. A message that decodes without error yields "no
// error", so a substring check against an expected error fails visibly.
std::string errorOf(const std::string &message, std::uint32_t key = Key)
{
    try {
        decode::decodeOrderMessage(message, key);
    } catch (const DecodeError &error) {
        return error.what();
    }
    return "no error";
}

}

TEST(ArmourReader, ReadsTheKnownLinesBack)
{
    // A trailing CRLF after the last armoured line is accepted, as the second expectation shows.
    EXPECT_EQ(decode::readArmouredBytes("#86)C"), "abc");
    EXPECT_EQ(decode::readArmouredBytes("#````\r\n"), std::string(3, '\0'));
    std::string all;
    for (int b = 0; b < 256; ++b)
        all.push_back(static_cast<char>(b));
    std::vector<std::string> lines;
    crypto::armourLines(lines, all);
    // All 256 byte values, spread over several armoured lines, come back unchanged.
    EXPECT_EQ(decode::readArmouredBytes(joinLines(lines)), all);
}

TEST(ArmourReader, FindsTheBlockAmongHeadersProseAndBlankLines)
{
    const std::vector<std::string> lines = sampleLines();
    ASSERT_GE(lines.size(), 3u);
    const std::string bytes = decode::readArmouredBytes(joinLines(lines));
    // Mail headers and prose before the block, plus a signature after it, must all be skipped.
    std::string spaced = "Return-Path: <orders@brevato.example>\nSubject: BV V3 Registration\n\nHello,\n\n";
    for (const std::string &line : lines)
        spaced += "  " + line + " \r\n\r\n"; // indented and double-spaced by a mail program
    spaced += "Jonathan\n-- \nBEST REGARDS\n";
    EXPECT_EQ(decode::readArmouredBytes(spaced), bytes);
}

TEST(ArmourReader, BrokenInputGivesAClearError)
{
    const std::vector<std::string> lines = sampleLines();
    std::vector<std::string> shortened = lines;
    // The second line loses one character and is left with 60. The error names the 1-based message
    // line and its length.
    shortened[1].pop_back();
    std::vector<std::string> cutLast = lines;
    cutLast.back() = cutLast.back().substr(0, cutLast.back().size() - 4);
    std::vector<std::string> lostMiddle = lines;
    // A well-formed but foreign first line still reads as armour. Only the content check can tell
    // it from the rest, so the error mentions both a wrong key and changed lines.
    lostMiddle[0] = "#86)C";
    std::vector<std::string> changedFill{"!02`A"}; // the fill of "A" is two spaces, not this

    const std::vector<std::pair<std::string, std::string>> cases{
        {"", "no armoured lines"},
        {"Subject: BV V3 Registration\r\n\r\nhello there\r\n", "no armoured lines"},
        {joinLines(shortened), "line 2 of the message: broken armoured line: it has 60 characters"},
        {joinLines(cutLast), "broken armoured line"},
        {joinLines(lostMiddle), "wrong key, or armoured lines are missing or were changed"},
        {joinLines(changedFill), "its last group was changed"},
    };
    // errorOf runs a second time only to print the actual text when the check fails.
    for (const auto &[message, expected] : cases)
        EXPECT_NE(errorOf(message).find(expected), std::string::npos) << errorOf(message);
}

// The quick look says "no armour" exactly where the reading would.
TEST(ArmourReader, HoldsArmouredLinesWhereTheReadingFindsThem)
{
    const std::string block = joinLines(sampleLines());
    const std::vector<std::string> messages{
        "",
        "\n\n",
        "Subject: BV V3 Registration\r\n\r\nhello there\r\n",
        "Regards,\r\nAnn\r\n",
        "555-1234",
        "  " + sampleLines().back() + "  \r\n",
        "prose\n\n" + block + "\nsignature",
        block.substr(0, block.size() / 2),
    };
    for (const std::string &message : messages) {
        bool noArmour = false;
        try {
            // Only NoArmourError counts as finding no armour. Any other DecodeError, such as the
            // half block below, means armoured lines were found.
            decode::readArmouredBytes(message);
        } catch (const decode::NoArmourError &) {
            noArmour = true;
        } catch (const decode::DecodeError &) {
        }
        EXPECT_EQ(decode::holdsArmouredLines(message), !noArmour) << message;
    }
}

TEST(OrderDecoder, DecodesTheSampleOrder)
{
    const decode::DecodedOrder order = decode::decodeOrderMessage(sampleMessage(), Key);
    EXPECT_EQ(order.stamp, Stamp);
    // The spaces written into the sample card number are gone after decoding.
    EXPECT_EQ(order.cardNumber, "0012345600000789");
    // fields keeps the record's order: index 0 is the stamp, 1 the order date, 2 the name, 3 the
    // company, 6 the address, 7 the facsimile, 13 the comments and 16 the expiry date.
    EXPECT_EQ(order.fields[1], "12-Dec-2026");
    EXPECT_EQ(order.fields[3], "Smith, Jones & Co");
    EXPECT_EQ(order.fields[6], "1 Main St\r\nSpringfield");
    EXPECT_EQ(order.fields[7], "");
    EXPECT_EQ(order.fields[13], "Call \"first\"");
    EXPECT_EQ(order.fields[16], "12/27");
}

TEST(OrderDecoder, TextThatLooksArmouredAroundAnOrderOfWholeLinesIsLeftOut)
{
    // An order whose armour ends in a full line, so nothing tells its end from the text.
    OrderFields order = sampleOrder();
    std::vector<std::string> lines;
    // A full armoured line is 61 characters long, since one shorter gives the 60-character error.
    // Comment lengths from 0 to 44 are tried until the last line comes out full; the assertion
    // below stops the test if none did.
    for (int extra = 0; extra < 45; ++extra) {
        order.commentLines = {std::string(static_cast<std::size_t>(extra), 'c')};
        lines = *makeOrderMessage(order, Stamp, Key);
        if (lines.back().size() == 61)
            break;
    }
    ASSERT_EQ(lines.back().size(), 61u);

    const std::string block = joinLines(lines);
    // Each message puts text that could pass for armour directly before or after the block. The
    // decoded comment and card must match the order, showing that the decoder stopped at the
    // block's own end.
    for (const std::string &message : {block + "\r\n\r\n+49-30-1234567\r\n", block + "\r\n-----\r\n",
                                       "MMMMMMMM\r\n" + block, "=====\r\n\r\n" + block + "\r\n\r\n12345"}) {
        SCOPED_TRACE(message);
        const decode::DecodedOrder decoded = decode::decodeOrderMessage(message, Key);
        EXPECT_EQ(decoded.fields[13], order.commentLines.front());
        EXPECT_EQ(decoded.cardNumber, "0012345600000789");
    }
    // A damaged last line is still reported as such, not read around.
    std::string cut = block;
    // Dropping four characters from the final line must still produce the broken-line error rather
    // than a search for a shorter block.
    cut.resize(cut.size() - 4);
    EXPECT_NE(errorOf(cut).find("broken armoured line"), std::string::npos) << errorOf(cut);
}

TEST(OrderDecoder, WrongKeyOrDamagedRecordIsRefused)
{
    // This record has all 17 fields, but its fifth field is not a 20-digit hex card number, so
    // decoding fails at the card check.
    const std::string valid = messageOfRecord(
        "0123456789,d,\"a\",\"b\",\"c\",\"d\",\"e\",\"f\",\"g\",\"h\",\"i\",\"j\",\"k\",\"l\",\"m\",\"n\",\"o\"");
    const std::vector<std::pair<std::string, std::string>> cases{
        {errorOf(sampleMessage(), Key + 1), "wrong key"},
        {errorOf(messageOfRecord("not an order")), "wrong key"},
        {errorOf(messageOfRecord("0123456789,d,\"a\",\"b\"")), "ends after 4 of its 17 fields"},
        {errorOf(messageOfRecord("0123456789,d")), "ends after 1 of its 17 fields"},
        {errorOf(messageOfRecord("0123456789,d,\"a\"x,\"b\"")), "field 3 of the order record has bytes after"},
        {errorOf(messageOfRecord("0123456789,d,a,\"b\"")), "field 3 of the order record does not begin"},
        {errorOf(messageOfRecord("0123456789,d,\"a")), "field 3 of the order record has no closing"},
        {errorOf(valid), "field 5 (card number) is not 20 hexadecimal digits"},
    };
    for (const auto &[error, expected] : cases)
        EXPECT_NE(error.find(expected), std::string::npos) << error;
}

TEST(OrderDecoder, SplitsQuotedFieldsWithCommasLineBreaksAndDoubledQuotes)
{
    std::string record = "S,D";
    // Fields 3 to 17 are quoted. Field 7 holds a comma, a CRLF and doubled quotes, and field 9 is
    // empty, which gives exactly 17 fields.
    for (int f = 3; f <= 17; ++f)
        record += ",\"" + std::string(f == 7 ? "x,\r\n\"\"y\"\"," : f == 9 ? "" : std::to_string(f)) + "\"";
    const auto fields = decode::splitOrderRecord(record);
    EXPECT_EQ(fields[0], "S");
    EXPECT_EQ(fields[1], "D");
    // Inside the quotes the doubled quotes become single ones, while the comma and the line break
    // stay part of the field.
    EXPECT_EQ(fields[6], "x,\r\n\"y\",");
    EXPECT_EQ(fields[8], "");
    EXPECT_EQ(fields[16], "17");
    // An 18th field and a trailing space after the last closing quote are both rejected.
    EXPECT_THROW(decode::splitOrderRecord(record + ",\"18\""), DecodeError);
    EXPECT_THROW(decode::splitOrderRecord(record + " "), DecodeError);
}

TEST(OrderDecoder, CardNumberKeepsItsDigitCountAndLeadingZeros)
{
    // The last entry is two literals joined into one 16-digit string. Together the entries cover
    // 9, 13, 15 and 16 digits and runs of leading zeros.
    for (const std::string digits : {"000000000", "0000000000000000", "1234567890123", "999999999999999",
                                     "12345678"
                                     "00000001"}) {
        OrderFields order = sampleOrder();
        order.cardNo = digits;
        const auto lines = makeOrderMessage(order, Stamp + 17, Key);
        // makeOrderMessage's result is tested for success before it is dereferenced.
        ASSERT_TRUE(lines);
        EXPECT_EQ(decode::decodeOrderMessage(joinLines(*lines), Key).cardNumber, digits);
    }
}

TEST(OrderReport, TextAndJsonShowEveryFieldWithTheStampInUtc)
{
    decode::ReportedOrder report{
        decode::decodeOrderMessage(sampleMessage(), Key), {"box", 3}, "<id@x>", "Sat, 12 Dec 2026 21:10:00 +0000"};
    const std::string text = decode::formatOrderText(report, {});
    // The header block ends before "Name:". The time stamp is Stamp formatted as UTC, which
    // matches the date noted beside Stamp.
    EXPECT_EQ(text.substr(0, text.find("Name:")), "Source:          box:3\n"
                                                  "Message-Id:      <id@x>\n"
                                                  "Date:            Sat, 12 Dec 2026 21:10:00 +0000\n"
                                                  "Time stamp:      2026-12-12 21:09:04 UTC\n"
                                                  "Order date:      12-Dec-2026\n");
    // Default options mask the card number, while {true} in the last check prints all its digits.
    EXPECT_NE(text.find("Card number:     001234******0789\n"), std::string::npos) << text;
    // Continuation lines of a multi-line value are indented by 17 spaces, so they line up under
    // the value column.
    EXPECT_NE(text.find("Address:         1 Main St\n                 Springfield\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Facsimile:       \n"), std::string::npos) << text;
    EXPECT_TRUE(text.ends_with("Expiration date: 12/27\n")) << text;
    EXPECT_NE(decode::formatOrderText(report, {true}).find("Card number:     0012345600000789\n"), std::string::npos);

    // The first mark is reported as an exact duplicate and the second as a possible one.
    report.marks = {"box:1", "box:2"};
    EXPECT_TRUE(decode::formatOrderText(report, {})
                    .ends_with("Expiration date: 12/27\n"
                               "Duplicate of:    box:1\n"
                               "Possible duplicate of: box:2\n"));

    const std::string json = decode::formatOrderJson(report, {});
    // JSON gives the source both joined and split into file and mboxIndex. The time stamp is
    // written in ISO form with a Z.
    EXPECT_TRUE(json.starts_with("{\"source\": \"box:3\", \"file\": \"box\", \"mboxIndex\": 3, \"messageId\": "
                                 "\"<id@x>\", \"date\": \"Sat, 12 Dec 2026 21:10:00 +0000\", \"timeStamp\": "
                                 "\"2026-12-12T21:09:04Z\", \"orderDate\": \"12-Dec-2026\""))
        << json;
    EXPECT_NE(json.find("\"cardNumber\": \"001234******0789\""), std::string::npos) << json;
    EXPECT_NE(json.find("\"address\": \"1 Main St\\r\\nSpringfield\""), std::string::npos) << json;
    EXPECT_NE(json.find("\"comments\": \"Call \\\"first\\\"\""), std::string::npos) << json;
    EXPECT_TRUE(json.ends_with("\"timeStampSeconds\": 1797109744, \"textEncoding\": \"UTF-8\", \"duplicate_of\": "
                               "\"box:1\", \"possible_duplicate\": \"box:2\", \"seen_before\": null}"))
        << json;
    // The whole JSON record stays on one line, because line breaks inside values are escaped as
    // \r\n.
    EXPECT_EQ(json.find('\n'), std::string::npos);

    // Index 0 and an empty message id both come out as JSON null instead of 0 or "".
    report.source.index = 0;
    report.messageId.clear();
    report.marks = {};
    EXPECT_NE(decode::formatOrderJson(report, {}).find("\"mboxIndex\": null, \"messageId\": null"), std::string::npos);
    EXPECT_TRUE(decode::formatOrderJson(report, {})
                    .ends_with("\"duplicate_of\": null, \"possible_duplicate\": null, \"seen_before\": null}"));
}

TEST(OrderReport, CsvQuotesWhatNeedsItAndHasAHeaderRow)
{
    // This source has only a file name. Its comma makes the source and file cells quoted, and its
    // missing index, message id and date leave those cells empty.
    const decode::ReportedOrder report{decode::decodeOrderMessage(sampleMessage(), Key), {"a,b"}};
    EXPECT_EQ(decode::csvHeader(),
              "source,file,mboxIndex,messageId,date,timeStamp,orderDate,name,company,cardNumber,telephone,address,"
              "facsimile,email,agent,copies,users,total,comments,paymentType,nameOnCard,expirationDate,"
              "timeStampSeconds,textEncoding,duplicate_of,possible_duplicate,seen_before\r\n");
    // The address is quoted because of its CRLF, the comment is quoted with its quotes doubled,
    // and each row ends in CRLF.
    EXPECT_EQ(decode::formatOrderCsv(report, {true}),
              "\"a,b\",\"a,b\",,,,2026-12-12T21:09:04Z,12-Dec-2026,Ann Smith,\"Smith, Jones & Co\",0012345600000789,"
              "555-1234,\"1 Main St\r\nSpringfield\",,ann@acme.example,Brevato Direct,3,10,1234.5,"
              "\"Call \"\"first\"\"\",VISA Card,A SMITH,12/27,1797109744,UTF-8,,,\r\n");
}

TEST(OrderReport, CsvGuardsCellsASpreadsheetWouldRunAndLeavesNumbersAlone)
{
    // A leading "=" in the source is guarded in both the source and file columns.
    decode::ReportedOrder report{decode::decodeOrderMessage(sampleMessage(), Key), {"=box"}};
    auto &fields = report.order.fields;
    fields[2] = "=HYPERLINK(\"http://evil.example\",\"click\")";
    fields[3] = "+cmd|' /C calc'!A0";
    fields[5] = "-1+1";
    fields[9] = "@SUM(A1)";
    fields[13] = "\tcomment";
    fields[15] = "\rname";
    fields[12] = "-5.5"; // a total, as a number: left alone
    fields[11] = "=2"; // a count that is no number: guarded like any text

    // Default CSV puts an apostrophe before any cell that starts with =, +, -, @, a tab or a CR. A
    // cell that also needs quoting gets the apostrophe inside its quotes.
    const std::string guarded = decode::formatOrderCsv(report, {});
    for (const std::string cell :
         {"'=box,'=box,", "\"'=HYPERLINK(\"\"http://evil.example\"\",\"\"click\"\")\"", ",'+cmd|' /C calc'!A0,",
          ",'-1+1,", ",'@SUM(A1),", ",'\tcomment,", ",\"'\rname\",", ",'=2,-5.5,", ",1797109744,"})
        EXPECT_NE(guarded.find(cell), std::string::npos) << cell << "\n" << guarded;

    // The second option turns the guard off, so cells keep their first character as written.
    const std::string raw = decode::formatOrderCsv(report, {false, true});
    for (const std::string cell : {"=box,=box,", "\"=HYPERLINK(\"\"http://evil.example\"\",\"\"click\"\")\"",
                                   ",+cmd|' /C calc'!A0,", ",-1+1,", ",@SUM(A1),", ",=2,-5.5,"})
        EXPECT_NE(raw.find(cell), std::string::npos) << cell << "\n" << raw;
    EXPECT_EQ(raw.find('\''), raw.find("' /C")); // the only quote mark is the customer's own

    // For a terminal, control characters in cells are escapes.
    const std::string shown = decode::formatOrderCsv(report, {false, false, true});
    EXPECT_NE(shown.find(",'\\x09comment,"), std::string::npos) << shown;
    EXPECT_EQ(shown.find('\t'), std::string::npos);

    // What a spreadsheet takes for a formula once it has trimmed the cell.
    const std::pair<std::string, bool> cells[]{
        {" =1+1", true},
        {"\xC2\xA0=1+1", true}, // no-break space
        {"\xE3\x80\x80=1+1", true}, // ideographic space
        {"\xE2\x80\x83 +1", true}, // em space
        {"\n=1+1", true},
        {"\xEF\xBC\x9D"
         "1+1",
         true}, // ＝
        {"\xEF\xBC\x8B"
         "1",
         true}, // ＋
        {"\xEF\xBC\x8D"
         "1",
         true}, // －
        {"\xEF\xBC\xA0SUM(A1)", true}, // ＠
        {" Ann = Bob", false},
        {"\xC2\xA0"
         "Ann",
         false},
    };
    // The apostrophe is added before the cell exactly as written, leading spaces included, and the
    // cell text itself is kept. Each cell's expected flag is checked both ways.
    for (const auto &[cell, formula] : cells) {
        report.order.fields[2] = cell;
        const std::string row = decode::formatOrderCsv(report, {});
        EXPECT_EQ(row.find("'" + cell) != std::string::npos, formula) << cell << "\n" << row;
        EXPECT_NE(row.find(cell), std::string::npos) << cell << "\n" << row;
    }
}

TEST(OrderReport, TheTotalReadsWithAPointWhateverDecimalSignTheFormWrote)
{
    decode::ReportedOrder report{decode::decodeOrderMessage(sampleMessage(), Key), {"m"}};
    // Besides "1155.6" there are three spellings, each with one non-point decimal sign, and all of
    // them report as 1155.6 in text, JSON and CSV.
    for (const std::string total : {"1155.6", "1155,6",
                                    "1155\xD9\xAB"
                                    "6",
                                    "1155\xC2\xB7"
                                    "6"}) {
        SCOPED_TRACE(total);
        report.order.fields[12] = total;
        EXPECT_NE(decode::formatOrderText(report, {}).find("Total (USD):     1155.6\n"), std::string::npos);
        EXPECT_NE(decode::formatOrderJson(report, {}).find("\"total\": \"1155.6\","), std::string::npos)
            << decode::formatOrderJson(report, {});
        EXPECT_NE(decode::formatOrderCsv(report, {}).find(",1155.6,"), std::string::npos);
    }
    // With no decimal sign, a leading minus, or both a comma and a point, the total is copied
    // unchanged.
    for (const std::string total : {"1155", "-5.5", "12,345.6", "abc"}) {
        report.order.fields[12] = total; // no single decimal sign to read: as it stands
        EXPECT_NE(decode::formatOrderCsv(report, {}).find(total), std::string::npos) << total;
    }
}

TEST(OrderReport, EscapedTextIsOneLineThatReadsBack)
{
    // Line breaks and ESC become \xNN escapes and a backslash is doubled. An invalid byte and an
    // encoded C1 control both print as \xNN, while valid non-ASCII text such as é passes through.
    EXPECT_EQ(decode::escapedText("a\nb\x1b[2J\\c\xff\xc2\x85"
                                  "d\xc3\xa9"),
              "a\\x0Ab\\x1B[2J\\\\c\\xFF\\x85d\xc3\xa9");
}

TEST(OrderReport, CardMaskingKeepsSixAndFour)
{
    // The first six and last four digits are kept for 13 or more digits. At 12 or fewer only the
    // last four are kept, so 123456789 becomes five stars followed by 6789.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"4111111111111111", "411111******1111"},
        {"000011112222333", "000011*****2333"},
        {"1234567890123", "123456***0123"},
        {"123456789012", "********9012"},
        {"123456789", "*****6789"},
    };
    for (const auto &[digits, masked] : cases)
        EXPECT_EQ(decode::maskCardNumber(digits), masked);
}

TEST(OrderReport, ControlCharactersAreEscapedAndSingleByteTextsReadAsWindows1252)
{
    decode::ReportedOrder report{decode::decodeOrderMessage(sampleMessage(), Key), {"m"}};
    report.order.fields[2] = "Ann\x1B[2J\xC2\x9B"
                             "1m";
    std::string text = decode::formatOrderText(report, {});
    EXPECT_NE(text.find("Name:            Ann\\x1B[2J\\x9B1m\n"), std::string::npos) << text;
    std::string json = decode::formatOrderJson(report, {});
    EXPECT_NE(json.find("\"name\": \"Ann\\u001B[2J\\u009B1m\""), std::string::npos) << json;

    // Bidirectional controls would show the rest of the line reversed: escaped too.
    report.order.fields[2] = "Ann \xE2\x80\xAE"
                             "cba\xE2\x81\xA6\xE2\x80\x8F\xD8\x9C";
    text = decode::formatOrderText(report, {});
    EXPECT_NE(text.find("Name:            Ann \\u202Ecba\\u2066\\u200F\\u061C\n"), std::string::npos) << text;
    json = decode::formatOrderJson(report, {});
    EXPECT_NE(json.find("\"name\": \"Ann \\u202Ecba\\u2066\\u200F\\u061C\""), std::string::npos) << json;
    EXPECT_EQ(decode::escapedText(report.order.fields[2]), "Ann \\u202Ecba\\u2066\\u200F\\u061C");
    EXPECT_NE(decode::formatOrderCsv(report, {false, false, true}).find(",Ann \\u202Ecba"), std::string::npos);

    // A name that is not valid UTF-8 is read as Windows-1252, which turns 0x80 into the euro sign.
    // 0x81 has no character there, so text output escapes it and CSV carries it as U+0081. Every
    // output stays valid UTF-8 and records which encoding was used.
    report.order.fields[2] = "Ren\xE9 M\xFCller \x80 \x81";
    text = decode::formatOrderText(report, {});
    EXPECT_NE(text.find("Name:            Ren\xC3\xA9 M\xC3\xBCller \xE2\x82\xAC \\x81\n"), std::string::npos) << text;
    EXPECT_NE(text.find("read as Windows-1252"), std::string::npos);
    json = decode::formatOrderJson(report, {});
    EXPECT_NE(json.find("\"textEncoding\": \"Windows-1252\""), std::string::npos) << json;
    const std::string csv = decode::formatOrderCsv(report, {});
    EXPECT_NE(csv.find(",Ren\xC3\xA9 M\xC3\xBCller \xE2\x82\xAC \xC2\x81,"), std::string::npos) << csv;
    EXPECT_TRUE(decode::isValidUtf8(text));
    EXPECT_TRUE(decode::isValidUtf8(json));
    EXPECT_TRUE(decode::isValidUtf8(csv));
}

TEST(OrderReport, Utf8Validation)
{
    // The invalid cases cover a lone high byte, an overlong form, a surrogate, a code point above
    // U+10FFFF and a truncated sequence.
    const std::vector<std::pair<std::string, bool>> cases{
        {"", true},
        {"plain", true},
        {"\xC3\xA9\xE6\x97\xA5\xF0\x9F\x98\x80", true},
        {"\xE9", false},
        {"\xC0\xAF", false}, // overlong
        {"\xED\xA0\x80", false}, // surrogate
        {"\xF4\x90\x80\x80", false}, // above U+10FFFF
        {"\xE6\x97", false}, // cut short
    };
    for (const auto &[bytes, valid] : cases)
        EXPECT_EQ(decode::isValidUtf8(bytes), valid) << bytes;
}

TEST(DuplicateFinder, MarksCopiesAndNearOrdersOfOnePayer)
{
    // Every order gets the same total, 980. Only the stamp, card, e-mail and comment vary, and the
    // comment keeps near orders from being exact copies.
    const auto order = [](std::uint32_t stamp, std::string card, std::string email, std::string comment = "") {
        decode::DecodedOrder o;
        o.stamp = stamp;
        o.cardNumber = std::move(card);
        o.fields[8] = std::move(email);
        o.fields[12] = "980";
        o.fields[13] = std::move(comment);
        return o;
    };
    const std::string Card = "4111111111111111";
    decode::DuplicateFinder finder;
    const std::vector<std::tuple<decode::DecodedOrder, std::string, std::string>> cases{
        // order, duplicate of, possible duplicate of
        {order(10'000, Card, "ann@x"), "", ""},
        {order(10'000, Card, "ann@x"), "box:1", ""},
        {order(10'600, Card, "ANN@x", "b"), "", "box:1"}, // ten minutes later, e-mail in other case
        {order(11'201, Card, "ann@x", "c"), "", ""}, // 601 s after the last
        {order(9'400, Card, "ann@x", "d"), "", "box:1"}, // read later, stamped earlier
        {order(10'000, "4111111111112222", "ann@x", "e"), "", ""}, // another card
        {order(10'000, Card, "bob@x", "f"), "", ""}, // another customer
        // A card printed alike is the same card, as the ledger, which never holds the
        // hidden digits, has it across runs.
        {order(10'000, "4111119999991111", "ann@x", "g"), "", "box:5"},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto &[o, duplicateOf, possibleDuplicateOf] = cases[i];
        // Case i is reported as box:i+1, and finder keeps the orders it has seen. Matching against
        // near orders works within 600 seconds: 600 s apart (10,000 and 10,600, or 9,400 and
        // 10,000) counts, while 601 s does not.
        const decode::DuplicateMarks marks = finder.check(o, {"box", i + 1});
        EXPECT_EQ(marks.duplicateOf, duplicateOf) << i;
        EXPECT_EQ(marks.possibleDuplicateOf, possibleDuplicateOf) << i;
    }
}
