/*
 * Installs a wheel filter on a control: without the focus, the wheel event is consumed but left
 * unaccepted, so Qt passes it to the parent.
 */
#include "platform/WheelFocus.h"

#include <QEvent>
#include <QObject>
#include <QWidget>

namespace platform {
namespace {

class WheelNeedsFocus : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::Wheel)
            return false;
        const auto *control = static_cast<QWidget *>(watched);
        if (control->hasFocus())
            return false;
        // Unaccepted, so that Qt hands the wheel to the parent.
        event->ignore();
        return true;
    }
};

}

void wheelOnlyWithFocus(QWidget *control)
{
    control->setFocusPolicy(Qt::StrongFocus);
    // The filter is parented to the control, so Qt deletes it along with the control.
    control->installEventFilter(new WheelNeedsFocus(control));
}

}
