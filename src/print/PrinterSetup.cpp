/*
 * Runs the printer dialog through a replaceable function, and names a PDF file in the documents
 * folder both before the dialog, when no printer is installed and the printer has no usable file
 * name, and after it, when PDF output was chosen without one. theDialog holds the replacement;
 * while it is empty the Qt print dialog runs.
 */
#include "print/PrinterSetup.h"

#include <QDir>
#include <QFileInfo>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QStandardPaths>

namespace {

PrinterSetupDialog theDialog;

bool runQtDialog(QPrinter &printer, QWidget *parent)
{
    QPrintDialog dialog(&printer, parent);
    return dialog.exec() == QDialog::Accepted;
}

bool needsFileName(const QPrinter &printer)
{
    const QString name = printer.outputFileName();
    // A folder counts as no file name, since a PDF cannot be written to it.
    return name.isEmpty() || QFileInfo(name).isDir();
}

}

QString defaultPdfFileName()
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // The home folder stands in when the documents location is unknown or cannot be created.
    if (folder.isEmpty() || !QDir().mkpath(folder))
        folder = QDir::homePath();
    return QDir(folder).filePath(QStringLiteral("Brevato registration form.pdf"));
}

bool runPrinterSetup(QPrinter &printer, QWidget *parent)
{
    if (QPrinterInfo::availablePrinterNames().isEmpty() && needsFileName(printer))
        printer.setOutputFileName(defaultPdfFileName());

    const bool accepted = theDialog ? theDialog(printer, parent) : runQtDialog(printer, parent);

    // The user may switch to PDF output inside the dialog without naming a file.
    if (printer.outputFormat() == QPrinter::PdfFormat && needsFileName(printer))
        printer.setOutputFileName(defaultPdfFileName());
    return accepted;
}

PrinterSetupDialog setPrinterSetupDialog(PrinterSetupDialog dialog)
{
    PrinterSetupDialog previous = std::move(theDialog);
    theDialog = std::move(dialog);
    return previous;
}
