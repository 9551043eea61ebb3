/*
 * Checks composePage, which lays out the whole registration form on a canvas at a given page
 * width. It compares where FakeCanvas saw each text and line drawn with hand-worked coordinates.
 * order() builds one filled-in form, paid by card or by bank check, and composed() runs the layout
 * and fails on any reported message. Further tests cover a hyphen value drawn as a line, blank
 * address lines, the header rule's height, page geometry from printer and screen resolutions, a
 * page edge, and huge values.
 */
#include "FakeCanvas.h"

#include "print/PageComposition.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

namespace {

// Texts start at the left margin 40 and reach R = 768 - 40, which leaves CW = 688 between them.
constexpr int PageWidth = 768; // CW = 688, R = 728, VW = 428

// Builds one order with every field filled. byCard picks the card rows and payment type, and the
// 81 by 105 logo is what sets the header rule's height.
PageContent order(bool byCard)
{
    PageContent c;
    c.orderDate = "5-Mar-2001";
    c.logo = QImage(81, 105, QImage::Format_RGB32);
    c.agentLines = {"Agent Ltd", "1 Agent Street", "Tel 555", "Fax 556"};
    c.nameLabel = "Name";
    c.name = "Jo Smith";
    c.companyLabel = "Company";
    c.company = "Acme";
    c.addressLabel = "Address";
    c.addressLines = {"1 Road", "Town"};
    c.phoneLabel = "Telephone";
    c.phone = "555 1234";
    c.faxLabel = "Facsimile";
    c.fax = "555 4321";
    c.emailLabel = "E-mail";
    c.email = "jo@acme.example";
    c.usersLabel = "No of Users";
    c.users = 3;
    c.priceEachCaption = "US$96.30 each";
    c.copiesLabel = "No of Copies";
    c.copies = 12;
    c.copiesCaption = "X12 - Dis 10.0%";
    c.totalLabel = "Total Amount";
    c.orderTotal = 1155.6;
    c.paymentTypeLabel = "Type";
    c.paymentType = byCard ? "VISA Card" : "Bank Check/ Money Order";
    c.byCard = byCard;
    c.cardNameLabel = "Name on Card";
    c.cardName = "J SMITH";
    c.cardNoLabel = "Credit Card No";
    c.cardNo = "4111 1111 1111 1111";
    c.cardExpiryLabel = "Expiration Date";
    c.cardExpiry = "12/30";
    c.commentsLabel = "How did you hear about us, Suggestions/Comments/Bugs?";
    c.commentLines = {"Great tool"};
    return c;
}

// Returns the canvas with everything drawn. Any message from the layout fails the calling test.
FakeCanvas composed(const PageContent &content)
{
    FakeCanvas canvas;
    std::vector<std::string> messages;
    composePage(canvas, content, PageWidth, [&messages](const std::string &m) { messages.push_back(m); });
    EXPECT_TRUE(messages.empty());
    return canvas;
}

using Placed = std::tuple<std::string, int, int>; // text, x, y

// Only the first text drawn with each content is checked. A failed ASSERT_NE returns from this
// helper alone, so the remaining texts then go unchecked.
void expectPlaced(const FakeCanvas &canvas, const std::vector<Placed> &expected)
{
    for (const auto &[text, x, y] : expected) {
        const FakeCanvas::Text *found = canvas.find(text);
        ASSERT_NE(found, nullptr) << text;
        EXPECT_EQ(found->x, x) << text;
        EXPECT_EQ(found->y, y) << text;
    }
}

// A line matches only with these exact endpoints, in this direction, and this pen width.
bool hasLine(const FakeCanvas &canvas, int x1, int y1, int x2, int y2, int width)
{
    for (const FakeCanvas::Line &l : canvas.lines) {
        if (l.x1 == x1 && l.y1 == y1 && l.x2 == x2 && l.y2 == y2 && l.pen.width == width)
            return true;
    }
    return false;
}

}

TEST(PageLayout, HeaderTitleDateLogoAgentLinesAndRule)
{
    const FakeCanvas canvas = composed(order(true));
    // Worked placement: "Agent Ltd" in 14 points is 9 units wide, centred in CW at 40 + 679 / 2 =
    // 379, with y 97. The next line follows 14 + 5 lower at 116, and later lines are 12 apart.
    expectPlaced(canvas, {
                             {"Brevato V3 Registration Form", 40, 50},
                             {"Date", 728 - 115, 50},
                             {"5-Mar-2001", 728 - 70, 50},
                             {"Agent Ltd", 40 + (688 - 9) / 2, 85 + 12},
                             {"1 Agent Street", 40 + (688 - 14) / 2, 97 + 14 + 5},
                             {"Tel 555", 40 + (688 - 7) / 2, 116 + 12},
                             {"Fax 556", 40 + (688 - 7) / 2, 128 + 12},
                         });
    EXPECT_TRUE(canvas.find("Brevato V3 Registration Form")->font.bold);
    EXPECT_EQ(canvas.find("Agent Ltd")->font.pointSize, 14);
    EXPECT_EQ(canvas.find("1 Agent Street")->font.pointSize, 10);
    EXPECT_FALSE(canvas.find("1 Agent Street")->font.bold);
    ASSERT_EQ(canvas.images.size(), 1u);
    EXPECT_EQ(
        (std::vector<int>{canvas.images[0].x, canvas.images[0].y, canvas.images[0].width, canvas.images[0].height}),
        (std::vector<int>{40, 85, 81, 105}));
    // The logo reaches lower than the agent's lines: the rule lies 12 below it.
    EXPECT_TRUE(hasLine(canvas, 40, 85 + 105 + 12, 40 + 688, 202, 2));
}

TEST(PageLayout, CardPaymentRowsSignatureLineAndInstructionBox)
{
    const FakeCanvas canvas = composed(order(true));
    // Rows sit 13 apart, with values at x 295 beside labels at x 140. A multi-line value adds 10
    // per line, as Address at 274 and Town at 284 show. Each section heading lies 22 above its
    // first row.
    expectPlaced(canvas, {
                             {"Customer", 40, 226},
                             {"Name", 140, 248},
                             {"Jo Smith", 295, 248},
                             {"Company", 140, 261},
                             {"Address", 140, 274},
                             {"1 Road", 295, 274},
                             {"Town", 295, 284},
                             {"Telephone", 140, 297},
                             {"Facsimile", 140, 310},
                             {"E-mail", 140, 323},
                             {"Registration Quantity/ Total Amount", 40, 360},
                             {"No of Users", 140, 382},
                             {"3  ( US$96.30 each )", 295, 382},
                             {"No of Copies", 140, 395},
                             {"12  ( X12 - Dis 10.0% )", 295, 395},
                             {"Total Amount", 140, 408},
                             {"Payment", 40, 445},
                             {"Type", 140, 467},
                             {"VISA Card", 295, 467},
                             {"Name on Card", 140, 480},
                             {"Credit Card No", 140, 493},
                             {"4111 1111 1111 1111", 295, 493},
                             {"Expiration Date", 140, 506},
                             {"Amount Due", 140, 519},
                             {"Signature", 140, 538},
                             {"How did you hear about us, Suggestions/Comments/Bugs?", 40, 575},
                             {"Great tool", 40, 585},
                             {"Payment Instruction", 40 + (688 - 19) / 2, 628 - 5},
                         });
    EXPECT_TRUE(canvas.find("Customer")->font.italic);
    EXPECT_TRUE(canvas.find("Payment Instruction")->font.italic);
    EXPECT_FALSE(canvas.find("Jo Smith")->font.bold);

    // Total and Amount Due show the same amount, in bold.
    std::vector<const FakeCanvas::Text *> amounts;
    // Scans every text, since find would return only the first amount.
    for (const FakeCanvas::Text &t : canvas.texts) {
        if (t.text == "US$1155.60")
            amounts.push_back(&t);
    }
    ASSERT_EQ(amounts.size(), 2u);
    EXPECT_EQ(amounts[0]->y, 408);
    EXPECT_EQ(amounts[1]->y, 519);
    EXPECT_TRUE(amounts[0]->font.bold && amounts[1]->font.bold);

    // The signature line: 2 units wide, from 295 to 295 + VW - 10, a row below its label.
    EXPECT_TRUE(hasLine(canvas, 295, 548, 295 + 428 - 10, 548, 2));
    EXPECT_EQ(canvas.find("--"), nullptr);

    // The instruction, wrapped to CW - 20 from x = 50, below an empty heading.
    const std::string instruction = paymentInstruction(order(true));
    EXPECT_EQ(instruction, "Please Fax this registration form to Agent Ltd.  The Fax number is shown in the "
                           "header part of this form.  Please remember to sign under the section Payment.");
    const FakeCanvas::Text *first = canvas.find(instruction);
    ASSERT_NE(first, nullptr); // 148 bytes fit the 668 units of the box
    EXPECT_EQ(first->x, 50);
    EXPECT_EQ(first->y, 628 + 10 + 10);
    // The frame: 1 unit wide, closed, bottom 3 + 6 below the text.
    const int bottom = 648 + 10 + 9;
    EXPECT_TRUE(hasLine(canvas, 40, 628, 728, 628, 1));
    EXPECT_TRUE(hasLine(canvas, 728, 628, 728, bottom, 1));
    EXPECT_TRUE(hasLine(canvas, 728, bottom, 40, bottom, 1));
    EXPECT_TRUE(hasLine(canvas, 40, bottom, 40, 628, 1));
}

TEST(PageLayout, BankCheckPaymentHasTypeAndAmountOnly)
{
    const FakeCanvas canvas = composed(order(false));
    expectPlaced(canvas, {
                             {"Type", 140, 467},
                             {"Bank Check/ Money Order", 295, 467},
                             {"Amount Due", 140, 480},
                             {"How did you hear about us, Suggestions/Comments/Bugs?", 40, 517},
                         });
    // A bank-check order skips every card row and the signature, so Amount Due moves up to 480.
    // The comments heading moves to 517, 58 above its place in a card order.
    for (const char *absent : {"Name on Card", "Credit Card No", "Expiration Date", "Signature", "J SMITH"})
        EXPECT_EQ(canvas.find(absent), nullptr) << absent;
    // Only the rule is 2 units wide: no signature line.
    int wideLines = 0;
    for (const FakeCanvas::Line &l : canvas.lines)
        wideLines += l.pen.width == 2;
    EXPECT_EQ(wideLines, 1);

    std::vector<std::string> bodyLines;
    const std::string instruction = paymentInstruction(order(false));
    // The instruction's wording depends on byCard, and in both cases it names the first agent
    // line.
    EXPECT_EQ(instruction, "Please send this registration form with a bank check or money order payable to "
                           "Agent Ltd.  The address is shown in the header part of this form.");
    ASSERT_NE(canvas.find(instruction), nullptr);
}

TEST(PageLayout, HyphenValuesBlankAddressLinesAndASingleContactLine)
{
    PageContent content = order(false);
    content.phone = "-";
    content.addressLines = {"", "1 Road", "", "", "Town"};
    content.agentLines = {"Only Agent"};
    const FakeCanvas canvas = composed(content);

    // The telephone prints as a line at the row's second line height.
    EXPECT_EQ(canvas.find("-"), nullptr);
    // Address: one blank line kept at the top, the inner blank lines gone.
    expectPlaced(canvas, {{"Address", 140, 274}, {"1 Road", 295, 284}, {"Town", 295, 294}});
    // Three address lines of 10 put the next row 30 + 3 below the Address row, at 307. The
    // telephone's line lies 10 lower and spans 295 to 295 + 428 - 10.
    const int phoneY = 274 + 30 + 3;
    expectPlaced(canvas, {{"Telephone", 140, phoneY}, {"Facsimile", 140, phoneY + 13}});
    EXPECT_TRUE(hasLine(canvas, 295, phoneY + 10, 295 + 428 - 10, phoneY + 10, 2));

    // The single contact line is large; the rule still lies 12 below the logo.
    int large = 0;
    // Exactly one 14-point text shows that a sole agent line is drawn large, as the first line is.
    for (const FakeCanvas::Text &t : canvas.texts)
        large += t.font.pointSize == 14;
    EXPECT_EQ(large, 1);
    EXPECT_TRUE(hasLine(canvas, 40, 202, 728, 202, 2));
}

TEST(PageLayout, ManyContactLinesPushTheRuleBelowThem)
{
    PageContent content = order(false);
    // The eighth line ends at 97 + 19 + 7 * 12 = 200, below the logo's bottom at 190. So the rule
    // lies 12 below the text, at 212 instead of 202.
    content.agentLines = {"A", "2", "3", "4", "5", "6", "7", "8"};
    const FakeCanvas canvas = composed(content);
    // 97 + 14 + 5 for the first line, then 12 for each of seven more.
    EXPECT_TRUE(hasLine(canvas, 40, 97 + 19 + 7 * 12 + 12, 728, 97 + 19 + 7 * 12 + 12, 2));
}

TEST(PageLayout, GeometryFromPrinterAndScreenResolutions)
{
    // Sizes are device units scaled by screen over printer resolution: 4800 * 96 / 600 = 768 and
    // 6600 * 96 / 600 = 1056.
    const PageGeometry g = pageGeometry(96, 600, 4800, 6600);
    EXPECT_EQ(g.width, 768);
    EXPECT_EQ(g.height, 1056);
    // 9917 * 96 / 1200 = 793.36 and 14033 * 96 / 1200 = 1122.64, and both are truncated.
    const PageGeometry truncated = pageGeometry(96, 1200, 9917, 14033);
    EXPECT_EQ(truncated.width, 793);
    EXPECT_EQ(truncated.height, 1122);
    // A zero printer resolution gives width 0 rather than failing.
    EXPECT_EQ(pageGeometry(96, 0, 100, 100).width, 0);
    // amountText puts "US$" before the amount with two decimals, and keeps the sign after it.
    EXPECT_EQ(amountText(441), "US$441.00");
    EXPECT_EQ(amountText(-147), "US$-147.00");
}

TEST(PageLayout, APageEdgeLeavesWhatShowsAboveItUnchanged)
{
    PageContent content = order(true);
    std::string words;
    while (words.size() < 100000)
        words += "ab cd ";
    // The long address line and 300 comments make the layout below any tested edge large.
    content.addressLines = {words, "", "x"};
    content.commentLines.assign(300, "a comment line");
    const FakeCanvas whole = composed(content);

    for (const int bottom : {150, 400, 700, 1200}) {
        FakeCanvas paged;
        // Setting bottom gives the canvas a page edge, and composePage gets no sink here. What
        // lies above the edge must match the unlimited layout text for text.
        paged.bottom = bottom;
        composePage(paged, content, PageWidth, nullptr);
        std::vector<std::tuple<int, int, std::string>> shown;
        for (const FakeCanvas::Text &t : whole.texts) {
            if (t.y < bottom)
                shown.emplace_back(t.x, t.y, t.text);
        }
        std::vector<std::tuple<int, int, std::string>> pagedShown;
        for (const FakeCanvas::Text &t : paged.texts) {
            if (t.y < bottom)
                pagedShown.emplace_back(t.x, t.y, t.text);
        }
        EXPECT_EQ(pagedShown, shown) << bottom;
        // Below the edge, only a label and a line per row are still laid out, not the hundreds of the whole.
        EXPECT_GT(whole.texts.size() - shown.size(), 200u) << bottom;
        EXPECT_LT(paged.texts.size() - pagedShown.size(), 50u) << bottom;
    }
}

TEST(PageLayout, HugeValuesAndCommentsAreComposedWhole)
{
    PageContent content = order(true);
    // The megabyte name is one word far wider than any column, so it must come out as a single
    // unbroken text.
    content.name = std::string(1 << 20, 'N'); // a megabyte word
    content.commentLines.assign(5000, "a comment line \x01\x7f \xE4\xB8\xAD\xE6\x96\x87");
    // The company starts with a NUL, an escape sequence, a TAB and a CR. The layout must take them
    // with no message.
    content.company = std::string("\0\x1b[31m\t\r", 8) + "Acme";
    const FakeCanvas canvas = composed(content);
    ASSERT_NE(canvas.find(content.name), nullptr); // never cut, however wide
    // The instruction box follows the comments far below any page.
    EXPECT_GT(canvas.find("Payment Instruction")->y, 5000 * 10);
}
