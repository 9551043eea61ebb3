#include "print/PainterCanvas.h"

#include <QImage>
#include <QPainter>

#include <cmath>

namespace {

QString toQString(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The start of a UTF-8 text that reaches at least the given width: what lies beyond
// the page's right edge is not drawn. Prefixes grow by doubling, so a long text
// costs a few measurements of about the visible length, not one of its whole length.
QString visiblePart(std::string_view text, qreal width, const QFontMetricsF &metrics)
{
    constexpr std::size_t FirstPrefix = 256;
    for (std::size_t length = FirstPrefix; length < text.size(); length *= 2) {
        std::size_t cut = length;
        while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xc0) == 0x80)
            --cut; // not inside a character
        const QString prefix = toQString(text.substr(0, cut));
        if (metrics.horizontalAdvance(prefix) > width)
            return prefix;
    }
    return toQString(text);
}

int toUnits(qreal subUnits)
{
    return static_cast<int>(std::lround(subUnits / PainterCanvas::SubUnits));
}

}

PainterCanvas::PainterCanvas(QPainter &painter, QSize pageSize, int screenDpi)
    : painter_(painter)
    , pageSize_(pageSize)
    , screenDpi_(screenDpi > 0 ? screenDpi : 96)
{
    painter_.scale(1.0 / SubUnits, 1.0 / SubUnits);
    painter_.setBrush(Qt::NoBrush);
    // Text output is opaque: the painter fills each text's cell white before the text.
    painter_.setBackgroundMode(Qt::OpaqueMode);
    painter_.setBackground(Qt::white);
    setPen(PagePen{});
    setFont(PageFont{});
}

QFont PainterCanvas::qtFont(const PageFont &font, int screenDpi)
{
    QFont result{QString::fromStdString(font.face)};
    result.setPixelSize(std::max(1, static_cast<int>(std::lround(font.pointSize * screenDpi * SubUnits / 72.0))));
    result.setBold(font.bold);
    result.setItalic(font.italic);
    result.setUnderline(font.underline);
    result.setStrikeOut(font.strikeOut);
    return result;
}

QColor PainterCanvas::qtColour(std::int32_t colour)
{
    // Values with the top byte set name colours of the screen's scheme; on paper they are black.
    if (colour < 0 || (colour & 0xff000000) != 0)
        return Qt::black;
    return QColor(colour & 0xff, (colour >> 8) & 0xff, (colour >> 16) & 0xff);
}

const PainterCanvas::QtFont &PainterCanvas::lookUp(const PageFont &font)
{
    for (std::size_t i = 0; i < fonts_.size(); ++i) {
        if (fonts_[i].page == font) {
            current_ = i;
            return fonts_[i];
        }
    }
    const QFont qfont = qtFont(font, screenDpi_);
    fonts_.push_back({font, qfont, QFontMetricsF(qfont)});
    current_ = fonts_.size() - 1;
    return fonts_.back();
}

int PainterCanvas::textWidth(std::string_view text)
{
    return toUnits(fonts_[current_].metrics.horizontalAdvance(toQString(text)));
}

int PainterCanvas::textHeight(std::string_view)
{
    return toUnits(fonts_[current_].metrics.height());
}

bool PainterCanvas::outsidePage(int x, int y) const
{
    return x >= pageSize_.width() || y >= pageSize_.height();
}

void PainterCanvas::textOut(int x, int y, std::string_view text)
{
    if (outsidePage(x, y) || text.empty())
        return;
    if (applied_ != current_) {
        painter_.setFont(fonts_[current_].font);
        applied_ = current_;
    }
    // Text takes the colour of the pen; lines keep theirs.
    const bool penServesText = linePen_.style() != Qt::NoPen && linePen_.color() == textColour_;
    if (!penServesText)
        painter_.setPen(textColour_);
    painter_.drawText(QPointF(x * SubUnits, y * SubUnits + fonts_[current_].metrics.ascent()),
                      visiblePart(text, (pageSize_.width() - x) * SubUnits, fonts_[current_].metrics));
    if (!penServesText)
        painter_.setPen(linePen_);
}

void PainterCanvas::moveTo(int x, int y)
{
    position_ = QPoint(x, y);
}

void PainterCanvas::lineTo(int x, int y)
{
    const QPoint to(x, y);
    if (!outsidePage(std::min(position_.x(), x), std::min(position_.y(), y)))
        painter_.drawLine(position_ * SubUnits, to * SubUnits);
    position_ = to;
}

void PainterCanvas::drawImage(int x, int y, const QImage &image)
{
    if (image.isNull() || outsidePage(x, y))
        return;
    painter_.drawImage(QRect(x * SubUnits, y * SubUnits, image.width() * SubUnits, image.height() * SubUnits), image);
}

void PainterCanvas::setFont(const PageFont &font)
{
    lookUp(font);
    textColour_ = qtColour(font.colour);
}

void PainterCanvas::setPen(const PagePen &pen)
{
    Qt::PenStyle style = Qt::SolidLine;
    switch (pen.style) {
    case PagePen::Style::Solid: style = Qt::SolidLine; break;
    case PagePen::Style::Dash: style = Qt::DashLine; break;
    case PagePen::Style::Dot: style = Qt::DotLine; break;
    case PagePen::Style::Clear: style = Qt::NoPen; break;
    }
    linePen_ = QPen(qtColour(pen.colour), std::max(1, pen.width) * SubUnits, style, Qt::SquareCap, Qt::MiterJoin);
    painter_.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter_.setPen(linePen_);
}
