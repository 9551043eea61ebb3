#pragma once

#include <QUrl>

// Hands a mailto: URL to the desktop's default e-mail program. False when none is set
// up or the desktop could not start it; the caller then says so.
bool openInMailProgram(const QUrl &mailto);
