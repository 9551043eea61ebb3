#pragma once

#include "print/PageCanvas.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The building blocks of the printed page. Layout routines take a top y and return
// the y at which the next item may start.

// Black, copy mode, solid, one unit wide.
void resetPen(PagePen &pen);

// Breaks the text into lines no wider than maxWidth in the canvas's current font.
// Words (runs of bytes other than TAB, LF, VT, FF, CR and space) are never split;
// CR LF ends a line; blank lines after the first are dropped. With maxLines, the
// wrap stops once that many lines are in the list: they are the same first lines.
void wrapText(PageCanvas &canvas, std::vector<std::string> &lines, std::string_view text, int maxWidth,
              std::size_t maxLines = SIZE_MAX);

// Draws the text at y in a column from x: alignment 'L', 'C' or 'R' (anything else is 'L').
void textOutAligned(PageCanvas &canvas, char alignment, int x, int y, int columnWidth, std::string_view text);

// A horizontal line of the given pen width; the pen keeps that width.
void drawRule(PageCanvas &canvas, int x, int y, PagePen &pen, int penWidth, int length);

// A label and its wrapped value in two columns. A value beginning with '-' is drawn
// as a line to sign on.
int drawLabelValue(PageCanvas &canvas, int x, int y, const PageFont &labelFont, std::string_view label, int labelWidth,
                   const PageFont &valueFont, std::string_view value, int valueWidth);

// A heading line, then the body wrapped to the width.
int drawCaptionedText(PageCanvas &canvas, int x, int y, const PageFont &headingFont, std::string_view heading,
                      const PageFont &bodyFont, std::string_view body, int width);

// The box whose frame endCaptionBox draws, with its caption across the top edge.
// One box is open at a time, for the whole program.
struct CaptionBox {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
};
const CaptionBox &openCaptionBox();

void beginCaptionBox(int left, int right, int top);
void endCaptionBox(PageCanvas &canvas, PagePen &pen, int bottom, std::string_view caption, const PageFont &captionFont);
