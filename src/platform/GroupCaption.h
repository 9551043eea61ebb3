#pragma once

class QGroupBox;

namespace platform {

// Makes the group's caption bold while the controls inside it keep the window's font.
// Call it once the group holds its controls.
void boldCaptionOnly(QGroupBox *group);

}
