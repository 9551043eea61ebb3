/*
 * Built only into the start-up test, it watches every event in the application through an event
 * filter: it records top-level windows as they are created and answers modal windows as they
 * appear. After the message loop starts, a zero-delay timer prints the title, the help file and
 * the surviving top-level windows. Each modal window is reported, closed on the next loop turn,
 * and followed by closing the visible main form, so the test run ends by itself.
 */
#include "app/StartupProbe.h"

#include "platform/Help.h"
#include "platform/MessageBox.h"

#include <QApplication>
#include <QEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <cstdio>
#include <stdexcept>
#include <utility>

namespace {

constexpr const char *ProbeVariable = "BREVATO_STARTUP_PROBE";

void writeLine(const QString &line)
{
    // Flushing after each line lets the test read the output even if the program ends right after.
    std::fputs(qPrintable(line + QLatin1Char('\n')), stdout);
    std::fflush(stdout);
}

QString iconName(QMessageBox::Icon icon)
{
    switch (icon) {
    case QMessageBox::Critical: return QStringLiteral("critical");
    case QMessageBox::Warning: return QStringLiteral("warning");
    case QMessageBox::Information: return QStringLiteral("information");
    case QMessageBox::Question: return QStringLiteral("question");
    // QMessageBox::NoIcon and any other value fall here.
    default: return QStringLiteral("none");
    }
}

}

std::unique_ptr<StartupProbe> StartupProbe::fromEnvironment()
{
    // Any value, even an empty one, creates a probe; only a value starting "throw:" carries
    // exception text, and a bare "throw:" leaves it empty, so nothing is thrown.
    if (!qEnvironmentVariableIsSet(ProbeVariable))
        return nullptr;
    const QString value = qEnvironmentVariable(ProbeVariable);
    const QString throwPrefix = QStringLiteral("throw:");
    return std::unique_ptr<StartupProbe>(
        new StartupProbe(value.startsWith(throwPrefix) ? value.mid(throwPrefix.size()) : QString()));
}

StartupProbe::StartupProbe(QString exceptionText)
    : exceptionText_(std::move(exceptionText))
{
    // Installed on the application, so the filter sees the events of every object, not just this
    // one.
    qApp->installEventFilter(this);
    // Runs once the message loop has started.
    QTimer::singleShot(0, this, &StartupProbe::reportStart);
}

void StartupProbe::throwIfAsked() const
{
    if (!exceptionText_.isEmpty())
        throw std::runtime_error(exceptionText_.toStdString());
}

bool StartupProbe::eventFilter(QObject *watched, QEvent *event)
{
    if (!watched->isWidgetType())
        return false;
    auto *widget = static_cast<QWidget *>(watched);
    // Only parentless windows at their Create event are recorded; QPointer lets a window deleted
    // later show up as null and be skipped in the report.
    if (event->type() == QEvent::Create && widget->isWindow() && !widget->parentWidget())
        windowsInCreationOrder_.emplace_back(widget);
    else if (event->type() == QEvent::Show && widget->isWindow() && widget->isModal())
        answer(*widget);
    // The probe only observes and answers; it never consumes an event.
    return false;
}

void StartupProbe::reportStart() const
{
    writeLine(QStringLiteral("title: ") + platform::applicationTitle());
    writeLine(QStringLiteral("help file: ") + platform::helpFile());
    for (const QPointer<QWidget> &window : windowsInCreationOrder_) {
        // Widgets made without a parent and placed into another window since are not windows.
        if (window && window->isWindow() && !window->parentWidget())
            writeLine(QStringLiteral("window: %1 | %2 | %3")
                          .arg(window->objectName(), window->windowTitle(),
                               window->isVisible() ? QStringLiteral("visible") : QStringLiteral("hidden")));
    }
}

void StartupProbe::answer(QWidget &window)
{
    if (auto *box = qobject_cast<QMessageBox *>(&window)) {
        writeLine(QStringLiteral("box: %1 | %2 | %3").arg(iconName(box->icon()), box->windowTitle(), box->text()));
        // The click waits one loop turn so that it lands after the box has started running its own
        // event loop.
        QTimer::singleShot(0, box, [box] { box->button(QMessageBox::Ok)->click(); });
        return;
    }
    writeLine(QStringLiteral("modal: %1 | %2").arg(window.objectName(), window.windowTitle()));
    // The user closes it, and then the main window, which ends the program.
    QTimer::singleShot(0, &window, [&window] { window.close(); });
    // Queued after the close of the modal window, so the main form is closed only once that window
    // is gone; the check on visibility skips a main form that is already hidden.
    QTimer::singleShot(0, this, [] {
        for (QWidget *candidate : QApplication::topLevelWidgets()) {
            if (candidate->objectName() == QLatin1String("MainForm") && candidate->isVisible()) {
                writeLine(QStringLiteral("closing: MainForm"));
                candidate->close();
            }
        }
    });
}
