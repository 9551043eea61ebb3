#pragma once

#include "print/PrnForm.h"
#include "print/RecordedPage.h"

#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QList>
#include <QMarginsF>
#include <QPageSize>
#include <QPrinter>
#include <QSizeF>

// The preview window showing a page on a pinned printer: 8 by 11 inches without margins
// at 600 dpi, that is 4800 by 6600 printer pixels, or 768 by 1056 at 96 dpi and 100%.
class PinnedPreview {
public:
    explicit PinnedPreview(RecordedPage &page)
        : printer(QPrinter::HighResolution)
    {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setResolution(600);
        printer.setPageSize(QPageSize(QSizeF(8, 11), QPageSize::Inch));
        printer.setPageMargins(QMarginsF(0, 0, 0, 0));
        preview.PageMetafile = &page;
        preview.Printer = &printer;
    }

    QComboBox *scale() const { return preview.findChild<QComboBox *>(QStringLiteral("Cb1")); }
    QLabel *image() const { return preview.findChild<QLabel *>(QStringLiteral("Image1")); }

    // Picks an entry of the scale list as the user does.
    void pickScale(int index) const
    {
        scale()->setCurrentIndex(index);
        Q_EMIT scale()->activated(index);
    }

    QPrinter printer;
    TPrnFrm preview;
};

// Rows, top to bottom, in which column x of the image has ink.
inline QList<int> inkRows(const QImage &image, int x, int fromRow = 0, int toRow = -1)
{
    QList<int> rows;
    const int end = toRow < 0 ? image.height() : toRow;
    for (int y = fromRow; y < end; ++y) {
        if (qGray(image.pixel(x, y)) < 128)
            rows << y;
    }
    return rows;
}
