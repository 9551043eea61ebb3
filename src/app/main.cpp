#include "app/FormSet.h"
#include "app/MainFrm.h"
#include "platform/Application.h"
#include "platform/Help.h"
#include "platform/MessageBox.h"

#include <QFont>

#include <cstdio>

namespace {

// The form was drawn for these faces; here they are taken by their metric twins.
void substituteFonts()
{
    QFont::insertSubstitutions(QStringLiteral("MS Sans Serif"),
                               {QStringLiteral("Liberation Sans"), QStringLiteral("Arial")});
    QFont::insertSubstitutions(QStringLiteral("Courier New"),
                               {QStringLiteral("Liberation Mono"), QStringLiteral("DejaVu Sans Mono")});
}

bool displayAvailable()
{
    return qEnvironmentVariableIsSet("DISPLAY") || qEnvironmentVariableIsSet("WAYLAND_DISPLAY")
        || qEnvironmentVariableIsSet("QT_QPA_PLATFORM");
}

}

int main(int argc, char *argv[])
{
    if (!displayAvailable()) {
        std::fputs("The registration form needs a display, and none is available.\n"
                   "Run it in a virtual display instead:  xvfb-run -a brevato-registration\n",
                   stderr);
        return 1;
    }

    platform::Application app(argc, argv);
    try {
        platform::setApplicationTitle(QStringLiteral("Brevato V3 Registration Form"));
        // Replaced by the file beside the program when the main window is shown.
        platform::setHelpFile(QStringLiteral(BREVATO_SOURCE_HELP_FILE));
        substituteFonts();

        FormSet forms;
        // Closing the main window ends the program, whatever else is open.
        app.setQuitOnLastWindowClosed(false);
        QObject::connect(&forms.mainForm(), &TMainForm::closed, &app, &QCoreApplication::quit,
                         Qt::QueuedConnection);
        forms.mainForm().show();
        app.exec();
    } catch (...) {
        platform::reportCurrentException();
    }
    return 0;
}
