#pragma once

#include <QIcon>

class QImage;

namespace platform {

// A button glyph strip: images of equal width side by side, the first the normal
// look and the second the disabled look. The colour of the bottom-left pixel is
// transparent in every image.
QIcon glyphIcon(const QImage &strip, int imageCount = 2);

}
