#pragma once

#include "print/PageFont.h"
#include "print/PagePen.h"

#include <string_view>

class QImage;

// What the page drawing needs of a drawing surface, in integer page units with y
// growing downwards. Texts are UTF-8 bytes, placed by the top-left corner of their
// cell; text output is opaque (the cell is filled white first).
class PageCanvas {
public:
    virtual ~PageCanvas() = default;

    // Width and height of one line of text in the current font.
    virtual int textWidth(std::string_view text) = 0;
    virtual int textHeight(std::string_view text) = 0;

    virtual void textOut(int x, int y, std::string_view text) = 0;
    virtual void moveTo(int x, int y) = 0;
    // A line with the current pen from the current position; the end becomes current.
    virtual void lineTo(int x, int y) = 0;
    // The image at its own size, one pixel per page unit.
    virtual void drawImage(int x, int y, const QImage &image) = 0;

    virtual void setFont(const PageFont &font) = 0;
    virtual void setPen(const PagePen &pen) = 0;

    // The y from which on nothing drawn shows (the bottom edge of the page). Layout
    // may stop producing lines there; what shows above it is the same.
    virtual int pageBottom() const = 0;
};
