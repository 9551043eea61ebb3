/*
 * Catches exceptions at the one point where Qt delivers events and reports them in the error box.
 */
#include "platform/Application.h"

#include "platform/MessageBox.h"

#include <exception>

namespace platform {

Application::Application(int &argc, char **argv)
    : QApplication(argc, argv)
{
}

bool Application::notify(QObject *receiver, QEvent *event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        reportCurrentException();
        // Tells Qt the event was not handled.
        return false;
    }
}

void reportCurrentException()
{
    try {
        // Rethrows the exception in flight so its type can be matched; outside a catch block this
        // throw would call std::terminate.
        throw;
    } catch (const std::exception &e) {
        showErrorMessage(QString::fromUtf8(e.what()));
    } catch (...) {
        showErrorMessage(QStringLiteral("An unexpected error occurred."));
    }
}

}
