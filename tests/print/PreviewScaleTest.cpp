// The preview on a screen scaled to twice its pixels: the page image has a device pixel
// for each screen pixel, so it is as sharp as at 1x. Run with QT_SCALE_FACTOR=2.
#include "print/PainterCanvas.h"
#include "print/PrnForm.h"
#include "print/RecordedPage.h"

#include <QComboBox>
#include <QLabel>
#include <QPainter>
#include <QPrinter>
#include <QTest>

class PreviewScaleTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void pageImageHoldsTwiceThePixels();
};

void PreviewScaleTest::pageImageHoldsTwiceThePixels()
{
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setResolution(600);
    printer.setPageSize(QPageSize(QSizeF(8, 11), QPageSize::Inch));
    printer.setPageMargins(QMarginsF(0, 0, 0, 0));

    // A page with a rule one unit thick at y = 100.
    RecordedPage page(QSize(768, 1056));
    {
        QPainter painter(&page.picture());
        PainterCanvas canvas(painter, page.pageSize(), 96);
        canvas.moveTo(40, 100);
        canvas.lineTo(728, 100);
    }

    TPrnFrm preview;
    preview.PageMetafile = &page;
    preview.Printer = &printer;
    preview.show();
    QCOMPARE(preview.devicePixelRatioF(), 2.0);
    QCOMPARE(preview.logicalDpiY(), 96);

    auto *image = preview.findChild<QLabel *>(QStringLiteral("Image1"));
    auto *scale = preview.findChild<QComboBox *>(QStringLiteral("Cb1"));
    for (const auto &[index, size] : QList<QPair<int, QSize>>{{3, {384, 528}}, {5, {768, 1056}}, {0, {76, 105}}}) {
        scale->setCurrentIndex(index);
        Q_EMIT scale->activated(index);
        QCOMPARE(image->size(), size); // the preview keeps its size on the screen
        QCOMPARE(image->pixmap().size(), size * 2);
        QCOMPARE(image->pixmap().deviceIndependentSize(), QSizeF(size));
    }

    // At 100% the rule lies at device row 200, twice its page position: the whole page
    // fills the image, not its top-left quarter.
    scale->setCurrentIndex(5);
    Q_EMIT scale->activated(5);
    const QImage pixels = image->pixmap().toImage();
    QList<int> inkRows;
    for (int y = 150; y < 250; ++y) {
        if (qGray(pixels.pixel(800, y)) < 128)
            inkRows << y;
    }
    QVERIFY(!inkRows.isEmpty());
    QVERIFY2(inkRows.size() <= 3, qPrintable(QStringLiteral("%1 rows of ink").arg(inkRows.size())));
    QVERIFY(qAbs(inkRows.first() - 199) <= 2);
}

QTEST_MAIN(PreviewScaleTest)
#include "PreviewScaleTest.moc"
