#pragma once

#include <QFont>
#include <QString>

namespace platform {

// The face a window of the form was drawn with, at its point size. On Windows, a
// bitmap face (such as "MS Sans Serif") has glyphs for 96 dpi only: on a scaled desktop
// its TrueType twin takes its place, so that the text stays sharp and keeps its size.
QFont formFont(const QString &family, int pointSize);

}
