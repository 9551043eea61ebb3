#include "app/FormSet.h"
#include "app/MainFrm.h"
#include "app/Startup.h"
#include "app/StartupProbe.h"
#include "platform/Application.h"

#include <cstdio>

namespace {

// X11 and Wayland need a display server named in the environment; Windows always has
// its desktop.
bool displayAvailable()
{
#ifdef Q_OS_WIN
    return true;
#else
    return qEnvironmentVariableIsSet("DISPLAY") || qEnvironmentVariableIsSet("WAYLAND_DISPLAY")
           || qEnvironmentVariableIsSet("QT_QPA_PLATFORM");
#endif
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
    // A hook for the start-up test; inert unless its environment variable is set.
    const std::unique_ptr<StartupProbe> probe = StartupProbe::fromEnvironment();
    try {
        prepareApplication();

        FormSet forms;
        if (probe)
            probe->throwIfAsked();
        // Closing the main window ends the program, whatever else is open.
        app.setQuitOnLastWindowClosed(false);
        QObject::connect(&forms.mainForm(), &TMainForm::closed, &app, &QCoreApplication::quit, Qt::QueuedConnection);
        forms.mainForm().show();
        app.exec();
    } catch (...) {
        platform::reportCurrentException();
    }
    return 0;
}
