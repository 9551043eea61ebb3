#pragma once

#include <QApplication>

namespace platform {

// The application object. An exception that escapes an event handler is shown
// in the error box and the event loop goes on, instead of ending the program.
class Application : public QApplication {
public:
    Application(int &argc, char **argv);

    bool notify(QObject *receiver, QEvent *event) override;
};

// Shows the message of the exception in flight in the error box. Call it only
// inside a catch block.
void reportCurrentException();

}
