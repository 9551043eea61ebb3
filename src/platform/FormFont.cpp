#include "platform/FormFont.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QStringList>

namespace platform {

#ifdef Q_OS_WIN
namespace {

// Bitmap faces of Windows and the TrueType faces drawn to their metrics (the first one
// Windows has; the others where it does not, as under Wine).
QStringList trueTypeTwins(const QString &family)
{
    if (family == QLatin1String("MS Sans Serif"))
        return {QStringLiteral("Microsoft Sans Serif"), QStringLiteral("Arial"), QStringLiteral("Liberation Sans")};
    return {};
}

bool bitmapFaceCannotServe(const QString &family)
{
    // A face that is not installed is left to the substitutions made at start-up.
    if (!QFontDatabase::hasFamily(family) || QFontDatabase::isSmoothlyScalable(family))
        return false;
    // Its glyphs were drawn for 96 dpi: any other scale would stretch them.
    return !qFuzzyCompare(qGuiApp->devicePixelRatio(), qreal(1));
}

}
#endif

QFont formFont(const QString &family, int pointSize)
{
    QFont font(family, pointSize);
#ifdef Q_OS_WIN
    const QStringList twins = trueTypeTwins(family);
    if (!twins.isEmpty() && bitmapFaceCannotServe(family))
        font.setFamilies(twins);
#endif
    return font;
}

}
