/*
 * Lays out the registration form from top to bottom on a PageCanvas: a header with title, date,
 * logo and agent lines, then the Customer, quantity and Payment sections, the comments and a
 * framed payment instruction. composePage() threads one running y through every step;
 * SectionWriter holds a reference to that same y, so its rows and the gaps composePage() adds
 * directly move one position. Fonts come from the FontSpec texts. pageGeometry() scales the
 * printer's printable area to screen resolution to give the page size.
 */
#include "print/PageComposition.h"

#include "print/DrawPrimitives.h"
#include "print/FontSpec.h"
#include "text/NumberText.h"

#include <algorithm>

namespace {

constexpr int LeftMargin = 40;
constexpr int TitleTop = 50;
constexpr int RowLabelX = 140;
constexpr int RowLabelWidth = 150;
constexpr int GapAfterRow = 3;
constexpr int GapBetweenSections = 24;
constexpr int GapAfterHeading = 12;
constexpr int LogoHeight = 105;

struct PageFonts {
    PageFont plain;
    PageFont bold;
    PageFont large;
    PageFont heading;
};

std::string quantityText(int number, const std::string &caption)
{
    // Example: 3 and "per user" give "3  ( per user )".
    return std::to_string(number) + "  ( " + caption + " )";
}

// Lays out the rows of one section, each a label and its value.
class SectionWriter {
public:
    // y is held by reference: the caller's variable must outlive the writer, and every call
    // advances it.
    SectionWriter(PageCanvas &canvas, const PageFonts &fonts, int valueWidth, int &y)
        : canvas_(canvas)
        , fonts_(fonts)
        , valueWidth_(valueWidth)
        , y_(y)
    {
    }

    void heading(std::string_view text, int lineHeight)
    {
        canvas_.setFont(fonts_.heading);
        canvas_.textOut(LeftMargin, y_, text);
        // A heading advances by the line height it is given, not by its own measured text, plus
        // GapAfterHeading.
        y_ += lineHeight + GapAfterHeading;
    }

    void row(std::string_view label, std::string_view value, const PageFont &valueFont)
    {
        // Labels always use the bold font; the row ends where drawLabelValue says, plus
        // GapAfterRow.
        y_ = drawLabelValue(canvas_, RowLabelX, y_, fonts_.bold, label, RowLabelWidth, valueFont, value, valueWidth_)
             + GapAfterRow;
    }

    void row(std::string_view label, std::string_view value) { row(label, value, fonts_.plain); }

private:
    PageCanvas &canvas_;
    const PageFonts &fonts_;
    const int valueWidth_;
    int &y_;
};

}

PageGeometry pageGeometry(int screenDpi, int printerDpi, int printableWidth, int printableHeight)
{
    // A printer resolution of zero or below gives a 0 by 0 page instead of a division by zero.
    if (printerDpi <= 0)
        return {};
    // Example: screen 96, printer 600, printable width 4800: the ratio is 0.16 and the page is 768
    // wide.
    const double ratio = static_cast<double>(screenDpi) / printerDpi;
    return {static_cast<int>(printableWidth * ratio), static_cast<int>(printableHeight * ratio)};
}

std::string amountText(double amount)
{
    return "US$" + fixedDecimal(amount, 2); // "US$%.2lf", a point under any locale
}

std::string paymentInstruction(const PageContent &content)
{
    // The first agent line is the payee; with no agent lines the payee is empty.
    const std::string payee = content.agentLines.empty() ? std::string() : content.agentLines.front();
    if (content.byCard)
        return "Please Fax this registration form to " + payee
               + ".  The Fax number is shown in the header part of this form."
               + "  Please remember to sign under the section Payment.";
    return "Please send this registration form with a bank check or money order payable to " + payee
           + ".  The address is shown in the header part of this form.";
}

void composePage(PageCanvas &canvas, const PageContent &content, int pageWidth, const MessageSink &sink)
{
    const int contentWidth = pageWidth - 80;
    const int rightEdge = pageWidth - 40;
    // Example: pageWidth 800 gives contentWidth 720, rightEdge 760 and valueWidth 720 - 150 - 100
    // - 10 = 460.
    const int valueWidth = contentWidth - RowLabelWidth - (RowLabelX - LeftMargin) - 10;

    PagePen pen;
    resetPen(pen);
    PageFonts fonts;
    fldStrToFont(FontSpecPlain, &fonts.plain, sink);
    fldStrToFont(FontSpecBold, &fonts.bold, sink);
    fldStrToFont(FontSpecLarge, &fonts.large, sink);
    fldStrToFont(FontSpecHeading, &fonts.heading, sink);
    // drawRule later widens this pen to 2, and endCaptionBox sets it back to 1.
    canvas.setPen(pen);

    // Header: title and date on one line, the logo, the agent's lines, the rule.
    canvas.setFont(fonts.bold);
    canvas.textOut(LeftMargin, TitleTop, "Brevato V3 Registration Form");
    // The header below the title starts 25 units under the title line's height.
    int y = TitleTop + canvas.textHeight("V3 Registration Form") + 25;
    // The date's returned y is not used, so it does not push the rest of the header down.
    drawLabelValue(canvas, rightEdge - 115, TitleTop, fonts.bold, "Date", 40, fonts.plain, content.orderDate, 70);

    // The large font is set before the loop so that the first agent line uses it; the plain font
    // follows it.
    canvas.setFont(fonts.large);
    canvas.drawImage(LeftMargin, y, content.logo);
    // The logo's bottom uses the fixed LogoHeight, not the image's own height.
    const int logoBottom = y + LogoHeight;

    y += 12;
    for (std::size_t i = 0; i < content.agentLines.size(); ++i) {
        const std::string &line = content.agentLines[i];
        textOutAligned(canvas, 'C', LeftMargin, y, contentWidth, line);
        if (i == 0) {
            y += canvas.textHeight(line) + 5;
            canvas.setFont(fonts.plain);
        } else {
            y += canvas.textHeight(line) + 2;
        }
    }
    // The rule goes below whichever ends lower, the agent lines or the logo.
    y = std::max(y, logoBottom) + 12;
    drawRule(canvas, LeftMargin, y, pen, 2, contentWidth);

    y += GapBetweenSections;
    canvas.setFont(fonts.heading);
    // One height, measured in the heading font, serves all three section headings.
    const int lineHeight = canvas.textHeight("AbceJg");
    SectionWriter section(canvas, fonts, valueWidth, y);

    section.heading("Customer", lineHeight);
    section.row(content.nameLabel, content.name);
    section.row(content.companyLabel, content.company);
    section.row(content.addressLabel, joinLines(content.addressLines));
    section.row(content.phoneLabel, content.phone);
    section.row(content.faxLabel, content.fax);
    section.row(content.emailLabel, content.email);

    const std::string amount = amountText(content.orderTotal);
    y += GapBetweenSections;
    section.heading("Registration Quantity/ Total Amount", lineHeight);
    section.row(content.usersLabel, quantityText(content.users, content.priceEachCaption));
    section.row(content.copiesLabel, quantityText(content.copies, content.copiesCaption));
    section.row(content.totalLabel, amount, fonts.bold);

    y += GapBetweenSections;
    section.heading("Payment", lineHeight);
    section.row(content.paymentTypeLabel, content.paymentType);
    if (content.byCard) {
        section.row(content.cardNameLabel, content.cardName);
        section.row(content.cardNoLabel, content.cardNo);
        section.row(content.cardExpiryLabel, content.cardExpiry);
        section.row("Amount Due", amount, fonts.bold);
        y += 6;
        // "--" begins with '-', so drawLabelValue draws a line to sign on instead of the text.
        section.row("Signature", "--");
    } else {
        section.row("Amount Due", amount, fonts.bold);
    }

    y += GapBetweenSections;
    // The comments start at the left margin but are narrowed by the label indent of 100 units.
    y = drawCaptionedText(canvas, LeftMargin, y, fonts.heading, content.commentsLabel, fonts.plain,
                          joinLines(content.commentLines), contentWidth - (RowLabelX - LeftMargin))
        + 3;

    y += 30;
    // The box's top is fixed before its contents, its bottom after them.
    beginCaptionBox(LeftMargin, rightEdge, y);
    // A line height of room under the top edge, where endCaptionBox centres the caption.
    y += lineHeight;
    // An empty heading leaves only the body, wrapped from x 50, ten units inside the box's left
    // side.
    y = drawCaptionedText(canvas, 50, y, fonts.heading, "", fonts.plain, paymentInstruction(content), contentWidth - 20)
        + 3 + 6;
    endCaptionBox(canvas, pen, y, "Payment Instruction", fonts.heading);
}
