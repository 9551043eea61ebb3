#pragma once

#include <QPicture>
#include <QSize>

class QPainter;
class QPoint;

// The composed page: a recording in page units that replays stretched to any size
// on any device, a printer included.
class RecordedPage {
public:
    explicit RecordedPage(QSize pageSize);

    // Record into this, with a QPainter, in page units.
    QPicture &picture() { return picture_; }
    QSize pageSize() const { return pageSize_; }

    // The size, in device pixels, at which draw() replays the page.
    int width() const { return playSize_.width(); }
    int height() const { return playSize_.height(); }
    void setWidth(int width) { playSize_.setWidth(width); }
    void setHeight(int height) { playSize_.setHeight(height); }

    // Replays the page with its top-left corner at topLeft, stretched to width() by
    // height() pixels of the painter's device; nothing outside that rectangle is drawn.
    void draw(QPainter &painter, QPoint topLeft) const;

private:
    QPicture picture_;
    QSize pageSize_;
    QSize playSize_;
};
