#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <memory>
#include <vector>

// A hook for the start-up test, built only into the test's copy of the program
// (tests/app), never into the shipped one. Even there it is inert unless the environment variable
// BREVATO_STARTUP_PROBE is set when the program starts; it reads nothing else and
// talks to nothing but standard output. When set, it writes what start-up made
// once the message loop runs (the application title, the help file, every window
// in the order it was created), stands in for the user at the windows that wait for
// one (it writes what each showed and closes it), and then closes the main window.
// The value "throw:<text>" also makes start-up throw an exception with that text
// once the windows exist.
class StartupProbe : public QObject {
public:
    // The probe the environment asks for, or none.
    static std::unique_ptr<StartupProbe> fromEnvironment();

    // Throws the exception asked for, if any; call it inside start-up's handler.
    void throwIfAsked() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit StartupProbe(QString exceptionText);

    void reportStart() const;
    void answer(QWidget &window);

    QString exceptionText_;
    std::vector<QPointer<QWidget>> windowsInCreationOrder_;
};
