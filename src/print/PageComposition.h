#pragma once

#include "print/PageCanvas.h"
#include "print/PageContent.h"
#include "text/FieldText.h"

#include <string>

// The size of the page in page units: the printer's printable area at the screen's
// resolution (the vertical resolutions serve for both axes).
struct PageGeometry {
    int width = 0;
    int height = 0;
};
PageGeometry pageGeometry(int screenDpi, int printerDpi, int printableWidth, int printableHeight);

// "US$" and the amount with two decimals.
std::string amountText(double amount);

// The payment instruction in the box at the bottom of the page.
std::string paymentInstruction(const PageContent &content);

// Draws the registration form on a canvas of the given page width. Content below the
// page's height is drawn too; the page cuts it off.
void composePage(PageCanvas &canvas, const PageContent &content, int pageWidth, const MessageSink &sink);
