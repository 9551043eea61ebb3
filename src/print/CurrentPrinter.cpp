#include "print/CurrentPrinter.h"

#include <QCoreApplication>
#include <QPrinter>

namespace {

QPrinter *thePrinter = nullptr;

void releasePrinter()
{
    delete thePrinter;
    thePrinter = nullptr;
}

}

QPrinter &currentPrinter()
{
    if (thePrinter == nullptr) {
        thePrinter = new QPrinter(QPrinter::HighResolution);
        // The printer must go while the application (and its print plugin) still exists.
        qAddPostRoutine(releasePrinter);
    }
    return *thePrinter;
}
