/*
 * Draws the form's texts and lines through a PageCanvas. wrapText() breaks byte text into lines by
 * measured width, and drawLabelValue() and drawCaptionedText() lay those lines out downwards and
 * return the next free y. The line limit they pass to wrapText() comes from the canvas's page
 * bottom, so text far below the page is not wrapped. The caption box functions share one
 * file-level CaptionBox: beginCaptionBox() must come first, then endCaptionBox() adds the bottom,
 * draws the frame and centres the caption over the top edge.
 */
#include "print/DrawPrimitives.h"

#include <algorithm>
#include <climits>

namespace {

// A second beginCaptionBox() before endCaptionBox() overwrites this box.
CaptionBox theOpenBox;

// White space of the C locale: what separates words.
bool isBreak(char c)
{
    // The range '\t' to '\r' covers TAB, LF, VT, FF and CR.
    return c == ' ' || (c >= '\t' && c <= '\r');
}

std::string withoutTrailingWhiteSpace(std::string_view text)
{
    // Every byte from 0 to 32 counts as trailing white space here, a wider set than isBreak().
    while (!text.empty() && static_cast<unsigned char>(text.back()) <= 32)
        text.remove_suffix(1);
    return std::string(text);
}

// How many lines of a row starting at y can show above the page's bottom, with one
// more so that the row ends below it; no limit where the page has no bottom.
std::size_t linesThatShow(const PageCanvas &canvas, int y, int lineHeight)
{
    const int bottom = canvas.pageBottom();
    if (bottom == INT_MAX || lineHeight <= 0)
        return SIZE_MAX;
    // A row starting at or below the bottom still gets its one line.
    if (y >= bottom)
        return 1;
    // Example: bottom 1000, y 900, lineHeight 30: 100 / 30 is 3, plus 2 gives 5 lines.
    return static_cast<std::size_t>((static_cast<long long>(bottom) - y) / lineHeight) + 2;
}

}

void resetPen(PagePen &pen)
{
    pen.colour = 0;
    pen.mode = PagePen::Mode::Copy;
    pen.style = PagePen::Style::Solid;
    pen.width = 1;
}

void wrapText(PageCanvas &canvas, std::vector<std::string> &lines, std::string_view text, int maxWidth,
              std::size_t maxLines)
{
    lines.clear();
    std::string line;
    std::string word;
    std::string candidate;
    std::size_t kept = 0; // lines that stay after the blank ones are dropped
    // Only the first line and non-empty lines count towards maxLines, since empty lines after the
    // first are removed at the end.
    const auto emit = [&lines, &kept](const std::string &finished) {
        lines.push_back(withoutTrailingWhiteSpace(finished));
        if (lines.size() == 1 || !lines.back().empty())
            ++kept;
    };

    // The position after the last byte counts as one more break.
    for (std::size_t i = 0; i <= text.size() && kept < maxLines; ++i) {
        const bool atEnd = i == text.size();
        if (!atEnd && !isBreak(text[i])) {
            word.push_back(text[i]);
            continue;
        }
        // Only CR directly followed by LF is a hard break, and the LF is skipped so that it is not
        // a second break; a lone CR or LF is a plain break.
        const bool hardBreak = !atEnd && text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n';
        if (hardBreak)
            ++i;

        if (word.empty()) {
            // Each extra break adds a space, so runs of white space inside a line are kept;
            // trailing ones are cut when the line is emitted.
            line.push_back(' ');
        } else if (line.empty()) {
            line = word;
        } else {
            candidate.assign(line).append(1, ' ').append(word);
            // Example: maxWidth 100, line "abc" 60 wide, candidate "abc defg" 120 wide: "abc" is
            // finished and "defg" starts the next line, even if it alone is wider than maxWidth.
            if (canvas.textWidth(candidate) > maxWidth) {
                emit(line);
                line = word;
            } else {
                // Swapping hands over the candidate's text without a copy.
                line.swap(candidate);
            }
        }
        // A typed line break always ends the line, also one that a wrapped word began.
        if (hardBreak) {
            emit(line);
            line.clear();
        }
        word.clear();
    }
    // The loop stops once kept reaches maxLines; the last open line is added only if there is
    // room.
    if (!line.empty() && kept < maxLines)
        emit(line);

    // Blank lines after the first, such as those from CR LF CR LF, are removed; the first line
    // stays even when blank.
    if (lines.size() > 1)
        lines.erase(std::remove_if(lines.begin() + 1, lines.end(), [](const std::string &l) { return l.empty(); }),
                    lines.end());
}

void textOutAligned(PageCanvas &canvas, char alignment, int x, int y, int columnWidth, std::string_view text)
{
    // Only centred and right-aligned texts need their width; a megabyte value is not
    // measured just to be drawn from the left.
    int left = x;
    // Example: column 200 wide, text 80 wide: 'C' starts at x + 60, 'R' at x + 120.
    if (alignment == 'C')
        left = x + (columnWidth - canvas.textWidth(text)) / 2;
    else if (alignment == 'R')
        left = x + columnWidth - canvas.textWidth(text);
    canvas.textOut(left, y, text);
}

void drawRule(PageCanvas &canvas, int x, int y, PagePen &pen, int penWidth, int length)
{
    // The width is written into the caller's pen, so later drawing with it keeps this width.
    pen.width = penWidth;
    canvas.setPen(pen);
    canvas.moveTo(x, y);
    canvas.lineTo(x + length, y);
}

int drawLabelValue(PageCanvas &canvas, int x, int y, const PageFont &labelFont, std::string_view label, int labelWidth,
                   const PageFont &valueFont, std::string_view value, int valueWidth)
{
    canvas.setFont(labelFont);
    const int labelHeight = canvas.textHeight(label);
    textOutAligned(canvas, 'L', x, y, labelWidth, label);

    const int valueX = x + labelWidth + 5;
    canvas.setFont(valueFont);
    const int valueHeight = canvas.textHeight(value);
    // The first line advances by the taller of label and value, so a tall label is not overlapped
    // by the next row.
    const int firstAdvance = std::max(labelHeight, valueHeight);

    // A value such as "--" is not printed: a line valueWidth - 10 long is drawn one row below y,
    // and that y is returned.
    if (!value.empty() && value.front() == '-') {
        y += firstAdvance;
        canvas.moveTo(valueX, y);
        canvas.lineTo(valueX + valueWidth - 10, y);
        return y;
    }

    std::vector<std::string> lines;
    // The limit is counted from the value's second line, from which on lines advance by
    // valueHeight.
    wrapText(canvas, lines, value, valueWidth, linesThatShow(canvas, y + firstAdvance, valueHeight));
    for (std::size_t i = 0; i < lines.size(); ++i) {
        textOutAligned(canvas, 'L', valueX, y, valueWidth, lines[i]);
        // Example: label height 16, value height 14, three lines from y 100: the result is 100 +
        // 16 + 14 + 14 = 144.
        y += i == 0 ? firstAdvance : valueHeight;
    }
    return y;
}

int drawCaptionedText(PageCanvas &canvas, int x, int y, const PageFont &headingFont, std::string_view heading,
                      const PageFont &bodyFont, std::string_view body, int width)
{
    canvas.setFont(headingFont);
    const int headingHeight = canvas.textHeight(heading);
    textOutAligned(canvas, 'L', x, y, width, heading);
    y += headingHeight;

    canvas.setFont(bodyFont);
    const int bodyHeight = canvas.textHeight(body);
    std::vector<std::string> lines;
    // The body's limit is counted from the line below the heading.
    wrapText(canvas, lines, body, width, linesThatShow(canvas, y, bodyHeight));
    for (const std::string &line : lines) {
        textOutAligned(canvas, 'L', x, y, width, line);
        y += bodyHeight;
    }
    return y;
}

const CaptionBox &openCaptionBox()
{
    return theOpenBox;
}

void beginCaptionBox(int left, int right, int top)
{
    theOpenBox.left = left;
    theOpenBox.right = right;
    theOpenBox.top = top;
}

void endCaptionBox(PageCanvas &canvas, PagePen &pen, int bottom, std::string_view caption, const PageFont &captionFont)
{
    // The bottom is stored first, so openCaptionBox() reports the complete box.
    theOpenBox.bottom = bottom;
    // Width 1 again, since drawRule may have left the pen wider.
    pen.width = 1;
    canvas.setPen(pen);
    canvas.setFont(captionFont);
    const int captionHeight = canvas.textHeight(caption);

    const CaptionBox &box = theOpenBox;
    // The frame runs round from the top-left corner back to it.
    canvas.moveTo(box.left, box.top);
    canvas.lineTo(box.right, box.top);
    canvas.lineTo(box.right, box.bottom);
    canvas.lineTo(box.left, box.bottom);
    canvas.lineTo(box.left, box.top);

    if (!caption.empty())
        textOutAligned(canvas, 'C', box.left, box.top - captionHeight / 2, box.right - box.left, caption);
}
