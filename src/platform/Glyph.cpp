/*
 * Turns a glyph strip into an icon: the first image becomes the Normal pixmap and, when there are
 * two or more, the second becomes the Disabled one, each with its key colour made transparent.
 */
#include "platform/Glyph.h"

#include <QImage>
#include <QPixmap>

namespace platform {
namespace {

QPixmap transparentAt(const QImage &image, QRgb transparent)
{
    QImage result = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < result.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(result.scanLine(y));
        for (int x = 0; x < result.width(); ++x) {
            // An exact ARGB match, alpha included.
            if (line[x] == transparent)
                line[x] = qRgba(0, 0, 0, 0);
        }
    }
    return QPixmap::fromImage(result);
}

}

QIcon glyphIcon(const QImage &strip, int imageCount)
{
    if (strip.isNull() || imageCount < 1)
        return {};
    const QImage argb = strip.convertToFormat(QImage::Format_ARGB32);
    // The key colour is read once from the whole strip's bottom-left pixel and used for both
    // images.
    const QRgb transparent = argb.pixel(0, argb.height() - 1);
    // Integer division: a 33-pixel strip of 2 images gives 16-pixel images, and the last column is
    // dropped.
    const int width = argb.width() / imageCount;

    QIcon icon;
    icon.addPixmap(transparentAt(argb.copy(0, 0, width, argb.height()), transparent), QIcon::Normal);
    if (imageCount > 1)
        icon.addPixmap(transparentAt(argb.copy(width, 0, width, argb.height()), transparent), QIcon::Disabled);
    return icon;
}

}
