#include "print/RecordedPage.h"

#include <QPaintDevice>
#include <QPainter>

RecordedPage::RecordedPage(QSize pageSize)
    : pageSize_(pageSize)
    , playSize_(pageSize)
{
}

void RecordedPage::draw(QPainter &painter, QPoint topLeft) const
{
    if (pageSize_.isEmpty() || playSize_.isEmpty() || painter.device() == nullptr)
        return;
    // A picture replays already scaled by the device's resolution over its own; the
    // stretch to the play size comes on top of that, computed once for any device.
    const QPaintDevice &device = *painter.device();
    const qreal sx = qreal(playSize_.width()) / pageSize_.width() * picture_.logicalDpiX() / device.logicalDpiX();
    const qreal sy = qreal(playSize_.height()) / pageSize_.height() * picture_.logicalDpiY() / device.logicalDpiY();

    painter.save();
    painter.setClipRect(QRect(topLeft, playSize_), Qt::IntersectClip);
    painter.translate(topLeft);
    painter.scale(sx, sy);
    painter.drawPicture(0, 0, picture_);
    painter.restore();
}
