#include "app/Startup.h"

#include "platform/Help.h"
#include "platform/MessageBox.h"

#include <QFont>
#include <QGuiApplication>
#include <QStringList>

namespace {

// The form was drawn for these faces; here they are taken by their metric twins.
void substituteFonts()
{
    QFont::insertSubstitutions(QStringLiteral("MS Sans Serif"),
                               {QStringLiteral("Liberation Sans"), QStringLiteral("Arial")});
    QFont::insertSubstitutions(QStringLiteral("Courier New"),
                               {QStringLiteral("Liberation Mono"), QStringLiteral("DejaVu Sans Mono")});
}

}

void prepareApplication()
{
    platform::setApplicationTitle(QStringLiteral("Brevato V3 Registration Form"));
    // Lets the desktop match the window to its installed desktop entry and icon.
    QGuiApplication::setDesktopFileName(QStringLiteral(BREVATO_APP_ID));
    // The file beside the program; the main window names its help window when shown.
    platform::setHelpFile(QCoreApplication::applicationDirPath() + QStringLiteral("/Regthlp.hlp"));
    substituteFonts();
}
