#include "print/DrawPrimitives.h"

#include <algorithm>

namespace {

CaptionBox theOpenBox;

// White space of the C locale: what separates words.
bool isBreak(char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

std::string withoutTrailingWhiteSpace(std::string_view text)
{
    while (!text.empty() && static_cast<unsigned char>(text.back()) <= 32)
        text.remove_suffix(1);
    return std::string(text);
}

}

void resetPen(PagePen &pen)
{
    pen.colour = 0;
    pen.mode = PagePen::Mode::Copy;
    pen.style = PagePen::Style::Solid;
    pen.width = 1;
}

void wrapText(PageCanvas &canvas, std::vector<std::string> &lines, std::string_view text, int maxWidth)
{
    lines.clear();
    std::string line;
    std::string word;
    std::string candidate;
    const auto emit = [&lines](const std::string &finished) { lines.push_back(withoutTrailingWhiteSpace(finished)); };

    // The position after the last byte counts as one more break.
    for (std::size_t i = 0; i <= text.size(); ++i) {
        const bool atEnd = i == text.size();
        if (!atEnd && !isBreak(text[i])) {
            word.push_back(text[i]);
            continue;
        }
        const bool hardBreak = !atEnd && text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n';
        if (hardBreak)
            ++i;

        if (word.empty()) {
            line.push_back(' ');
        } else if (line.empty()) {
            line = word;
        } else {
            candidate.assign(line).append(1, ' ').append(word);
            if (canvas.textWidth(candidate) > maxWidth) {
                emit(line);
                line = word;
            } else {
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
    if (!line.empty())
        emit(line);

    if (lines.size() > 1)
        lines.erase(std::remove_if(lines.begin() + 1, lines.end(), [](const std::string &l) { return l.empty(); }),
                    lines.end());
}

void textOutAligned(PageCanvas &canvas, char alignment, int x, int y, int columnWidth, std::string_view text)
{
    const int width = canvas.textWidth(text);
    int left = x;
    if (alignment == 'C')
        left = x + (columnWidth - width) / 2;
    else if (alignment == 'R')
        left = x + columnWidth - width;
    canvas.textOut(left, y, text);
}

void drawRule(PageCanvas &canvas, int x, int y, PagePen &pen, int penWidth, int length)
{
    pen.width = penWidth;
    canvas.setPen(pen);
    canvas.moveTo(x, y);
    canvas.lineTo(x + length, y);
}

int drawLabelValue(PageCanvas &canvas, int x, int y, const PageFont &labelFont, std::string_view label,
                   int labelWidth, const PageFont &valueFont, std::string_view value, int valueWidth)
{
    canvas.setFont(labelFont);
    const int labelHeight = canvas.textHeight(label);
    textOutAligned(canvas, 'L', x, y, labelWidth, label);

    const int valueX = x + labelWidth + 5;
    canvas.setFont(valueFont);
    const int valueHeight = canvas.textHeight(value);
    const int firstAdvance = std::max(labelHeight, valueHeight);

    if (!value.empty() && value.front() == '-') {
        y += firstAdvance;
        canvas.moveTo(valueX, y);
        canvas.lineTo(valueX + valueWidth - 10, y);
        return y;
    }

    std::vector<std::string> lines;
    wrapText(canvas, lines, value, valueWidth);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        textOutAligned(canvas, 'L', valueX, y, valueWidth, lines[i]);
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
    wrapText(canvas, lines, body, width);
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

void endCaptionBox(PageCanvas &canvas, PagePen &pen, int bottom, std::string_view caption,
                   const PageFont &captionFont)
{
    theOpenBox.bottom = bottom;
    pen.width = 1;
    canvas.setPen(pen);
    canvas.setFont(captionFont);
    const int captionHeight = canvas.textHeight(caption);

    const CaptionBox &box = theOpenBox;
    canvas.moveTo(box.left, box.top);
    canvas.lineTo(box.right, box.top);
    canvas.lineTo(box.right, box.bottom);
    canvas.lineTo(box.left, box.bottom);
    canvas.lineTo(box.left, box.top);

    if (!caption.empty())
        textOutAligned(canvas, 'C', box.left, box.top - captionHeight / 2, box.right - box.left, caption);
}
