#pragma once

class QPrinter;

// The program's one printer: the one the printer dialog sets up and the page is
// composed for and printed on. Made on first use, released when the application ends.
QPrinter &currentPrinter();
