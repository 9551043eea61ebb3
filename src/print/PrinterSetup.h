#pragma once

#include <QString>

#include <functional>

class QPrinter;
class QWidget;

// Runs the printer dialog on the printer; true when the user accepted it.
using PrinterSetupDialog = std::function<bool(QPrinter &printer, QWidget *parent)>;

// Lets the user choose the printer and its settings. Where only printing to a PDF
// file is possible, the file is first named in the user's documents folder, so that
// accepting the dialog prints.
bool runPrinterSetup(QPrinter &printer, QWidget *parent);

// Replaces the dialog (tests accept it without a user); returns the one in place.
// An empty function restores the real dialog.
PrinterSetupDialog setPrinterSetupDialog(PrinterSetupDialog dialog);

// Where printing to a file goes when nobody chose a file.
QString defaultPdfFileName();
