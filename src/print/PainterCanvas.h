#pragma once

#include "print/PageCanvas.h"

#include <QColor>
#include <QFont>
#include <QFontMetricsF>
#include <QPen>
#include <QPoint>
#include <QSize>

#include <cstdint>
#include <vector>

class QPainter;

// The page canvas on a QPainter, in page units (pixels of a screen of screenDpi).
//
// Inside, everything is drawn three times larger under a 1/3 scale: a whole point
// size p is then exactly 4p pixels at 96 dpi, so a recorded page keeps its fonts at
// their true point size when it is replayed on a printer (a picture stores whole
// pixel sizes, and 10 pt would become 13 px, 9.75 pt on paper).
class PainterCanvas : public PageCanvas {
public:
    static constexpr int SubUnits = 3;

    // Items that start beyond the page are left out: the page cuts them off anyway.
    PainterCanvas(QPainter &painter, QSize pageSize, int screenDpi);

    int textWidth(std::string_view text) override;
    int textHeight(std::string_view text) override;
    void textOut(int x, int y, std::string_view text) override;
    void moveTo(int x, int y) override;
    void lineTo(int x, int y) override;
    void drawImage(int x, int y, const QImage &image) override;
    void setFont(const PageFont &font) override;
    void setPen(const PagePen &pen) override;
    int pageBottom() const override { return pageSize_.height(); }

    // The Qt font that stands for a page font at a screen resolution, in sub-units.
    static QFont qtFont(const PageFont &font, int screenDpi);
    static QColor qtColour(std::int32_t colour);

private:
    struct QtFont {
        PageFont page;
        QFont font;
        QFontMetricsF metrics;
    };

    bool outsidePage(int x, int y) const;
    const QtFont &lookUp(const PageFont &font);

    QPainter &painter_;
    const QSize pageSize_;
    const int screenDpi_;
    // The few fonts of a page, made once each; the current one is handed to the
    // painter only when text is drawn in it.
    std::vector<QtFont> fonts_;
    std::size_t current_ = 0;
    std::size_t applied_ = SIZE_MAX;
    QColor textColour_;
    QPen linePen_;
    QPoint position_;
};
