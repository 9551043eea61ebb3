#pragma once

class QWidget;

namespace platform {

// The wheel changes the control only while it has the focus; otherwise the wheel goes
// on to the control's parent (a window scrolled over a combo box keeps its payment type).
// Tab and a click still give the control the focus; the wheel alone never does.
void wheelOnlyWithFocus(QWidget *control);

}
