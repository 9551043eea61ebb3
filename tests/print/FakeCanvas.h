#pragma once

#include "print/PageCanvas.h"

#include <QImage>

#include <climits>
#include <string>
#include <vector>

// A canvas on which every byte is one unit wide and a line of text is as high as its
// font's point size; it records what is drawn, in order.
class FakeCanvas : public PageCanvas {
public:
    struct Text {
        int x;
        int y;
        std::string text;
        PageFont font;
    };
    struct Line {
        int x1;
        int y1;
        int x2;
        int y2;
        PagePen pen;
    };
    struct Image {
        int x;
        int y;
        int width;
        int height;
    };

    int textWidth(std::string_view text) override { return static_cast<int>(text.size()); }
    int textHeight(std::string_view) override { return font.pointSize; }
    void textOut(int x, int y, std::string_view text) override { texts.push_back({x, y, std::string(text), font}); }
    void moveTo(int x, int y) override
    {
        posX = x;
        posY = y;
    }
    void lineTo(int x, int y) override
    {
        lines.push_back({posX, posY, x, y, pen});
        moveTo(x, y);
    }
    void drawImage(int x, int y, const QImage &image) override
    {
        images.push_back({x, y, image.width(), image.height()});
    }
    void setFont(const PageFont &f) override { font = f; }
    void setPen(const PagePen &p) override { pen = p; }
    int pageBottom() const override { return bottom; }

    // The first text drawn that equals the given one, or nullptr.
    const Text *find(std::string_view text) const
    {
        for (const Text &t : texts) {
            if (t.text == text)
                return &t;
        }
        return nullptr;
    }

    PageFont font;
    PagePen pen;
    int bottom = INT_MAX; // no page edge: every line is laid out
    int posX = 0;
    int posY = 0;
    std::vector<Text> texts;
    std::vector<Line> lines;
    std::vector<Image> images;
};
