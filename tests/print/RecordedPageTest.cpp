// The recorded page on real devices: the QPainter canvas, replay at any resolution
// and scale, and the preview window's sizes.
#include "print/RecordedPage.h"
#include "PinnedPreview.h"
#include "print/PainterCanvas.h"

#include <QImage>
#include <QPainter>
#include <QTest>

namespace {

// A page with a 2-unit rule at y = 100 and, across a line at y = 200, an opaque text.
RecordedPage samplePage()
{
    // The page is 768 by 1056 units, which at 96 units per inch is the 8 by 11 inches of the
    // pinned printer, so a unit is one pixel at 96 dpi.
    RecordedPage page(QSize(768, 1056));
    QPainter painter(&page.picture());
    PainterCanvas canvas(painter, page.pageSize(), 96);
    PagePen pen;
    pen.width = 2;
    canvas.setPen(pen);
    canvas.moveTo(40, 100);
    canvas.lineTo(728, 100);
    pen.width = 1;
    canvas.setPen(pen);
    canvas.moveTo(0, 200);
    canvas.lineTo(767, 200);
    canvas.setFont(PageFont{});
    // The text's top sits half a text height above y = 200, so the line runs through the middle of
    // the glyphs; with a text height of 16 the top is at 192.
    canvas.textOut(300, 200 - canvas.textHeight("x") / 2, "ii ii ii");
    return page;
}

// Replays the page into a white image of the given pixel size whose resolution is set to dpi; 96
// dpi gives 96 / 0.0254, rounded to 3780 dots per meter.
QImage replayed(const RecordedPage &page, QSize size, int dpi)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::white);
    image.setDotsPerMeterX(qRound(dpi / 0.0254));
    image.setDotsPerMeterY(qRound(dpi / 0.0254));
    // Setting the width and height on the copy makes the replay fill the whole image; page itself,
    // a const reference, keeps its own size.
    RecordedPage copy = page;
    copy.setWidth(size.width());
    copy.setHeight(size.height());
    QPainter painter(&image);
    copy.draw(painter, QPoint(0, 0));
    return image;
}

}

// Each test builds its page with a PainterCanvas drawing into the page's picture.
class RecordedPageTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void replaysAtTheTargetSizeOnAnyResolution_data()
    {
        QTest::addColumn<int>("dpi");
        // scale is the image width over the 768-unit page; 600 dpi over the canvas's 96 gives
        // 6.25, so the image is 4800 by 6600 pixels.
        QTest::addColumn<double>("scale");
        QTest::newRow("screen 100%") << 96 << 1.0;
        QTest::newRow("screen 50%") << 96 << 0.5;
        QTest::newRow("printer 600 dpi") << 600 << 6.25;
        QTest::newRow("printer 1200 dpi") << 1200 << 12.5;
    }

    void replaysAtTheTargetSizeOnAnyResolution()
    {
        QFETCH(int, dpi);
        QFETCH(double, scale);
        const RecordedPage page = samplePage();
        const QImage image = replayed(page, QSize(int(768 * scale), int(1056 * scale)), dpi);

        // The rule, 2 units thick, at y = 100 and between x = 40 and 728.
        QList<int> rule = inkRows(image, int(400 * scale));
        // Column 400 also crosses the line at y = 200 and the text on it, so only rows above 150
        // units are kept.
        rule.removeIf([scale](int y) { return y > 150 * scale; }); // the thin line further down
        QVERIFY(!rule.isEmpty());
        // The 2-unit rule centred on 100 covers rows 99 to 101 times scale: at 6.25 that is about
        // 618.75 to 631.25, within 1.5 pixels either way.
        QVERIFY2(qAbs(rule.first() - 99 * scale) <= 1.5 && qAbs(rule.last() - 101 * scale) <= 1.5,
                 qPrintable(QStringLiteral("rule rows %1..%2").arg(rule.first()).arg(rule.last())));
        // The rule starts at x = 40, so column 20 must have no ink above the thin line.
        QList<int> leftOfRule = inkRows(image, int(20 * scale));
        leftOfRule.removeIf([scale](int y) { return y > 150 * scale; });
        QVERIFY(leftOfRule.isEmpty());
    }

    void opaqueTextBreaksTheLineBehindIt()
    {
        const QImage image = replayed(samplePage(), QSize(768, 1056), 96);
        int blankOnLine = 0;
        // Columns 302 to 329 lie inside the text that starts at x = 300, where the text's
        // background hides at least some of the line.
        for (int x = 302; x < 330; ++x)
            blankOnLine += qGray(image.pixel(x, 200)) > 200;
        QVERIFY(blankOnLine > 0);
        // Left of the text the 1-unit line must show on row 200 in every column.
        for (int x = 10; x < 290; ++x)
            QVERIFY(qGray(image.pixel(x, 200)) < 128);
    }

    // Items drawn outside a 100 by 100 page must leave no trace in the recording. The check
    // compares the picture's data size with that of a page on which nothing was drawn.
    void itemsBeyondThePageAreLeftOut()
    {
        RecordedPage empty(QSize(100, 100));
        {
            QPainter painter(&empty.picture());
            PainterCanvas canvas(painter, empty.pageSize(), 96);
        }
        RecordedPage page(QSize(100, 100));
        {
            QPainter painter(&page.picture());
            PainterCanvas canvas(painter, page.pageSize(), 96);
            // Text at y = 150 and x = 150, and a line at y = 120, all lie wholly beyond the page.
            canvas.textOut(10, 150, "below");
            canvas.textOut(150, 10, "right");
            canvas.moveTo(0, 120);
            canvas.lineTo(100, 120);
        }
        QCOMPARE(page.picture().size(), empty.picture().size()); // nothing but the set-up was recorded
    }

    void previewSizesFollowTheScaleList()
    {
        RecordedPage page = samplePage();
        PinnedPreview shown(page);
        // At 600 dpi the 8 by 11 inch page measures 4800 by 6600 printer pixels.
        QCOMPARE(QSize(shown.printer.width(), shown.printer.height()), QSize(4800, 6600));
        QCOMPARE(shown.preview.logicalDpiY(), 96);
        shown.preview.show();
        QLabel *image = shown.image();
        QCOMPARE(shown.scale()->currentText(), QStringLiteral("50%"));
        // The list opens at 50%, which is half of 768 by 1056.
        QCOMPARE(image->size(), QSize(384, 528));

        // Each expected size is 768 by 1056 times the picked percentage, cut to whole pixels:
        // index 0 gives 10%, 76 by 105 from 76.8 and 105.6; index 1 gives 20%, 153 by 211.
        const QList<QPair<int, QSize>> picks{{5, {768, 1056}}, {0, {76, 105}}, {1, {153, 211}}, {4, {576, 792}}};
        for (const auto &[index, size] : picks) {
            shown.pickScale(index);
            QCOMPARE(image->size(), size);
            // As many pixels as the screen shows there: more on a scaled screen.
            QCOMPARE(image->pixmap().deviceIndependentSize().toSize(), size);
        }
        // At 100% the rule of the page shows at its page position.
        shown.pickScale(5);
        // On a scaled screen the pixmap has more device pixels than the label, so both the column
        // and the found row are converted by this ratio.
        const qreal ratio = image->pixmap().devicePixelRatio();
        const QList<int> rule = inkRows(image->pixmap().toImage(), qRound(400 * ratio));
        QVERIFY(!rule.isEmpty());
        // The 2-unit rule starts at row 99 of the page; dividing by the ratio brings the row back
        // to page units.
        QVERIFY(qAbs(rule.first() / ratio - 99) <= 1);
    }
};

// The preview tests need widgets and a shown window, so this main creates a full application
// instead of a GUI-less one.
QTEST_MAIN(RecordedPageTest)
#include "RecordedPageTest.moc"
