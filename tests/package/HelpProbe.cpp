// Preloaded into the installed program by the package test (LD_PRELOAD), it looks at
// the program's windows from inside, as a user sees them, and does what a user does:
// waits for the main window, closes the instruction window the form opens once at
// start, presses F1 in the main window and reports what opened, then closes the main
// window, which ends the program. Each finding is one line on standard error:
//   probe: main window shown
//   probe: desktop entry: NAME        (the name the form gives the desktop)
//   probe: help window shown: TITLE
//   probe: message: TEXT
//   probe: timed out waiting for WHAT
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <functional>

namespace {

constexpr int PollMilliseconds = 20;
// Generous: the test machine may be busy with other builds.
constexpr qint64 LimitMilliseconds = 90'000;

void report(const QString &line)
{
    std::fprintf(stderr, "probe: %s\n", qPrintable(line));
    std::fflush(stderr);
}

QWidget *findVisibleWindow(const std::function<bool(QWidget *)> &wanted)
{
    for (QWidget *window : QApplication::topLevelWidgets())
        if (window->isVisible() && wanted(window))
            return window;
    return nullptr;
}

QWidget *mainWindow()
{
    // Message boxes carry the same title; the main window is no dialog.
    return findVisibleWindow([](QWidget *window) {
        return window->windowTitle() == QLatin1String("Brevato V3 Registration Form")
               && !qobject_cast<QDialog *>(window);
    });
}

QWidget *instructionWindow()
{
    return findVisibleWindow([](QWidget *window) { return window->windowTitle() == QLatin1String("Instruction"); });
}

QWidget *helpWindow()
{
    return findVisibleWindow([](QWidget *window) {
        return !qobject_cast<QDialog *>(window) && window->findChild<QTextBrowser *>() != nullptr;
    });
}

QMessageBox *messageBox()
{
    return qobject_cast<QMessageBox *>(
        findVisibleWindow([](QWidget *window) { return qobject_cast<QMessageBox *>(window) != nullptr; }));
}

class HelpProbe : public QObject {
public:
    explicit HelpProbe(QObject *parent)
        : QObject(parent)
    {
        connect(&poll_, &QTimer::timeout, this, &HelpProbe::step);
        poll_.start(PollMilliseconds);
        clock_.start();
    }

private:
    enum class Stage { MainWindow, InstructionWindow, InstructionClosed, MainWindowActive, HelpAnswer, Done };

    void step()
    {
        switch (stage_) {
        case Stage::MainWindow:
            if (mainWindow()) {
                report(QStringLiteral("main window shown"));
                report(QStringLiteral("desktop entry: ") + QGuiApplication::desktopFileName());
                stage_ = Stage::InstructionWindow;
            }
            break;
        case Stage::InstructionWindow:
            if (QWidget *instruction = instructionWindow()) {
                pressLater(instruction, Qt::Key_Escape);
                stage_ = Stage::InstructionClosed;
            }
            break;
        case Stage::InstructionClosed:
            if (!instructionWindow()) {
                mainWindow()->activateWindow();
                stage_ = Stage::MainWindowActive;
            }
            break;
        case Stage::MainWindowActive:
            if (QWidget *form = mainWindow(); form && QApplication::activeWindow() == form) {
                QWidget *focus = QApplication::focusWidget();
                pressLater(focus && focus->window() == form ? focus : form, Qt::Key_F1);
                stage_ = Stage::HelpAnswer;
            }
            break;
        case Stage::HelpAnswer:
            if (QMessageBox *box = messageBox()) {
                report(QStringLiteral("message: ") + box->text());
                box->done(QMessageBox::Ok);
                finish();
            } else if (QWidget *help = helpWindow()) {
                report(QStringLiteral("help window shown: ") + help->windowTitle());
                finish();
            }
            break;
        case Stage::Done: break;
        }
        if (stage_ != Stage::Done && clock_.hasExpired(LimitMilliseconds)) {
            report(QStringLiteral("timed out waiting for ") + stageName());
            stage_ = Stage::Done;
            poll_.stop();
            QCoreApplication::exit(1);
        }
    }

    // A key may open a modal window whose loop runs until it closes. Pressed from here,
    // that loop would run inside this poll, and a timer does not fire again while its
    // own handler runs; pressed from a call of its own, the poll goes on beside it.
    static void pressLater(QWidget *target, Qt::Key key)
    {
        QTimer::singleShot(0, target, [target, key] { QTest::keyClick(target, key); });
    }

    // Closing the main window ends the program, as it does for a user.
    void finish()
    {
        stage_ = Stage::Done;
        poll_.stop();
        QTimer::singleShot(0, [] {
            if (QWidget *form = mainWindow())
                form->close();
        });
    }

    QString stageName() const
    {
        switch (stage_) {
        case Stage::MainWindow: return QStringLiteral("the main window");
        case Stage::InstructionWindow: return QStringLiteral("the instruction window");
        case Stage::InstructionClosed: return QStringLiteral("the instruction window to close");
        case Stage::MainWindowActive: return QStringLiteral("the main window to become active");
        case Stage::HelpAnswer: return QStringLiteral("the help window or a message after F1");
        case Stage::Done: break;
        }
        return {};
    }

    QTimer poll_;
    QElapsedTimer clock_;
    Stage stage_ = Stage::MainWindow;
};

void startProbe()
{
    new HelpProbe(QCoreApplication::instance());
}

}

Q_COREAPP_STARTUP_FUNCTION(startProbe)
