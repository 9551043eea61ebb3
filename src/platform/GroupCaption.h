#pragma once

class QGroupBox;

namespace platform {

// Makes the group's caption bold and sets it on the frame's top line, while the controls
// inside the group keep the window's font. Call it once the group holds its controls.
void boldCaptionOnFrameLine(QGroupBox *group);

}
