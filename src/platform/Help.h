#pragma once

#include <QString>

class QWidget;

namespace platform {

// The help system: one help file shown in one help window. The path is the file's
// path, optionally followed by ">" and the name of the window to show it in.
void setHelpFile(const QString &pathAndWindow);
QString helpFile();

// Opens the help window at the contents, or at the topic with the context number.
// Returns false when the help file cannot be read (the user is told so).
bool showHelpContents();
bool showHelpTopic(int context);

// F1 anywhere in the window opens the topic with this context number.
void setHelpContext(QWidget *window, int context);

}
