// The preview on a screen scaled to twice its pixels: the page image has a device pixel
// for each screen pixel, so it is as sharp as at 1x. Run with QT_SCALE_FACTOR=2.
#include "PinnedPreview.h"
#include "print/PainterCanvas.h"
#include "print/RecordedPage.h"

#include <QPainter>
#include <QTest>
#include <QtMath>

class PreviewScaleTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void pageImageHoldsTwiceThePixels();
};

void PreviewScaleTest::pageImageHoldsTwiceThePixels()
{
    // A page with a rule one unit thick at y = 100.
    RecordedPage page(QSize(768, 1056));
    {
        QPainter painter(&page.picture());
        PainterCanvas canvas(painter, page.pageSize(), 96);
        canvas.moveTo(40, 100);
        canvas.lineTo(728, 100);
    }

    PinnedPreview shown(page);
    shown.preview.show();
    // Twice the screen's own ratio, which is 1 but for a scaled desktop (144 dpi: 1.5).
    const qreal ratio = shown.preview.devicePixelRatioF();
    QVERIFY2(ratio >= 2.0, qPrintable(QString::number(ratio)));
    QCOMPARE(shown.preview.logicalDpiY(), 96);

    QLabel *image = shown.image();
    for (const auto &[index, size] : QList<QPair<int, QSize>>{{3, {384, 528}}, {5, {768, 1056}}, {0, {76, 105}}}) {
        shown.pickScale(index);
        QCOMPARE(image->size(), size); // the preview keeps its size on the screen
        QCOMPARE(image->pixmap().size(), (QSizeF(size) * ratio).toSize());
        QCOMPARE(image->pixmap().deviceIndependentSize(), QSizeF(size));
    }

    // At 100% the rule lies at device row 200 (at ratio 2), its page position times the
    // ratio: the whole page fills the image, not its top-left part.
    shown.pickScale(5);
    const QList<int> rule
        = inkRows(image->pixmap().toImage(), qRound(400 * ratio), qRound(75 * ratio), qRound(125 * ratio));
    QVERIFY(!rule.isEmpty());
    QVERIFY2(rule.size() <= qCeil(1.5 * ratio), qPrintable(QStringLiteral("%1 rows of ink").arg(rule.size())));
    QVERIFY(qAbs(rule.first() - (100 * ratio - 1)) <= 2);
}

QTEST_MAIN(PreviewScaleTest)
#include "PreviewScaleTest.moc"
