#include "app/FormSet.h"
#include "app/MainFrm.h"
#include "app/ProgramEnd.h"
#include "app/Startup.h"
#include "mail/EMailFrm.h"
#include "mail/sentMsgFrm.h"
#include "platform/Application.h"
#include "smtp/SmtpControl.h"

#ifdef Q_OS_WIN
#include "platform/RunningMark.h"
#else
#include "app/TerminationSignal.h"
#endif

#if QT_CONFIG(sessionmanager)
#include <QSessionManager>
#endif

#ifdef BREVATO_WITH_STARTUP_PROBE
#include "app/StartupProbe.h"
#endif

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

#ifdef Q_OS_WIN
    const platform::RunningMark runningMark;
#endif
    platform::Application app(argc, argv);
#ifdef BREVATO_WITH_STARTUP_PROBE
    // Only the start-up test's copy of the program has this hook; the shipped program
    // reads no such variable.
    const std::unique_ptr<StartupProbe> probe = StartupProbe::fromEnvironment();
#endif
    try {
        prepareApplication();

        FormSet forms;
#ifdef BREVATO_WITH_STARTUP_PROBE
        if (probe)
            probe->throwIfAsked();
#endif
        // Closing the main window ends the program, whatever else is open; so does the
        // desktop or the system asking it to. An order being sent is told first.
        app.setQuitOnLastWindowClosed(false);
        ProgramEnd programEnd(forms.emailForm(), &forms.sentMsgForm(),
                              forms.emailForm().smtpControl()->timeouts().dataBlock);
        QObject::connect(&forms.mainForm(), &TMainForm::closed, &programEnd, &ProgramEnd::request);
        QObject::connect(&programEnd, &ProgramEnd::due, &app, &QCoreApplication::quit, Qt::QueuedConnection);
#ifndef Q_OS_WIN
        TerminationSignal terminationSignal;
        QObject::connect(&terminationSignal, &TerminationSignal::received, &forms.mainForm(), &QWidget::close);
#endif
#if QT_CONFIG(sessionmanager)
        // The session ends the program once this returns (Windows right after the answer).
        QObject::connect(&app, &QGuiApplication::commitDataRequest, &programEnd,
                         [&programEnd](QSessionManager &) { programEnd.holdWhileSending(); });
#endif
        forms.mainForm().show();
        app.exec();
    } catch (...) {
        platform::reportCurrentException();
    }
    return 0;
}
