#include "print/PainterCanvas.h"

#include <QImage>
#include <QPainter>

#include <cmath>

namespace {

QString toQString(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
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
    , font_(qtFont(PageFont{}, screenDpi_))
    , metrics_(font_)
{
    painter_.scale(1.0 / SubUnits, 1.0 / SubUnits);
    painter_.setBrush(Qt::NoBrush);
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

int PainterCanvas::textWidth(std::string_view text)
{
    return toUnits(metrics_.horizontalAdvance(toQString(text)));
}

int PainterCanvas::textHeight(std::string_view)
{
    return toUnits(metrics_.height());
}

bool PainterCanvas::outsidePage(int x, int y) const
{
    return x >= pageSize_.width() || y >= pageSize_.height();
}

void PainterCanvas::textOut(int x, int y, std::string_view text)
{
    if (outsidePage(x, y) || text.empty())
        return;
    const QString qtext = toQString(text);
    const QPointF topLeft(x * SubUnits, y * SubUnits);
    painter_.fillRect(QRectF(topLeft, QSizeF(metrics_.horizontalAdvance(qtext), metrics_.height())), Qt::white);
    painter_.setPen(textColour_);
    painter_.drawText(topLeft + QPointF(0, metrics_.ascent()), qtext);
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
    painter_.drawImage(QRect(x * SubUnits, y * SubUnits, image.width() * SubUnits, image.height() * SubUnits),
                       image);
}

void PainterCanvas::setFont(const PageFont &font)
{
    font_ = qtFont(font, screenDpi_);
    metrics_ = QFontMetricsF(font_);
    textColour_ = qtColour(font.colour);
    painter_.setFont(font_);
}

void PainterCanvas::setPen(const PagePen &pen)
{
    Qt::PenStyle style = Qt::SolidLine;
    switch (pen.style) {
    case PagePen::Style::Solid:
        style = Qt::SolidLine;
        break;
    case PagePen::Style::Dash:
        style = Qt::DashLine;
        break;
    case PagePen::Style::Dot:
        style = Qt::DotLine;
        break;
    case PagePen::Style::Clear:
        style = Qt::NoPen;
        break;
    }
    linePen_ = QPen(qtColour(pen.colour), std::max(1, pen.width) * SubUnits, style, Qt::SquareCap, Qt::MiterJoin);
    painter_.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter_.setPen(linePen_);
}
