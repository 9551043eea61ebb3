// How the controls behave under the wheel and with long text, and where the group
// captions sit: the details a user of the desktop these windows come from expects.
#include "app/MainFrm.h"
#include "app/Startup.h"
#include "mail/EMailFrm.h"
#include "print/PrnForm.h"

#include "MessageRecorder.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QSpinBox>
#include <QTest>
#include <QTextDocument>
#include <QWheelEvent>

namespace {

// The value a user sees change: a combo box's entry or a spin box's number.
int valueOf(QWidget *control)
{
    if (auto *combo = qobject_cast<QComboBox *>(control))
        return combo->currentIndex();
    return qobject_cast<QSpinBox *>(control)->value();
}

// One notch of the wheel over the middle of the control; returns whether it was taken.
bool turnWheel(QWidget *control, int notches)
{
    const QPointF middle = QRectF(control->rect()).center();
    QWheelEvent wheel(middle, control->mapToGlobal(middle), QPoint(), QPoint(0, 120 * notches), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(control, &wheel);
    return wheel.isAccepted();
}

// The first row, from the top, at column x where the group's picture differs from its
// top-left background: the frame's top line.
// In the group's own units: on a scaled screen the grab holds more pixels than that.
int frameLineRow(QGroupBox *group, int x)
{
    const QPixmap grab = group->grab();
    const qreal ratio = grab.devicePixelRatio();
    const QImage image = grab.toImage();
    const int column = qRound(x * ratio);
    const QRgb background = image.pixel(column, 0);
    for (int y = 0; y < image.height(); ++y) {
        if (image.pixel(column, y) != background)
            return qRound(y / ratio);
    }
    return -1;
}

}

class ControlHabitsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The faces the program substitutes at start, so that the frame is measured in them.
    void initTestCase() { prepareApplication(); }
    void wheelChangesOnlyTheControlWithFocus_data();
    void wheelChangesOnlyTheControlWithFocus();
    void longMemoLineBringsNoHorizontalBar();
    void groupCaptionsSitOnTheFrameLine();
};

void ControlHabitsTest::wheelChangesOnlyTheControlWithFocus_data()
{
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("control");
    QTest::addColumn<int>("notches"); // a turn that changes the value from its start
    QTest::newRow("payment type") << "main"
                                  << "cmbCardType" << -1;
    QTest::newRow("users") << "main"
                           << "edtLicenseNo" << 1;
    QTest::newRow("copies") << "main"
                            << "edtCopyNo" << 1;
    QTest::newRow("agent") << "main"
                           << "cmbAgent" << 0; // one agent: nothing to change to
    QTest::newRow("preview scale") << "preview"
                                   << "Cb1" << -1;
}

void ControlHabitsTest::wheelChangesOnlyTheControlWithFocus()
{
    QFETCH(QString, window);
    QFETCH(QString, control);
    QFETCH(int, notches);
    MessageRecorder messages;
    TMainForm form;
    TPrnFrm preview;
    QWidget &shown = window == QLatin1String("main") ? static_cast<QWidget &>(form) : preview;
    shown.show();
    shown.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&shown));
    auto *target = shown.findChild<QWidget *>(control);
    QVERIFY(target);
    // The wheel alone never gives the control the focus.
    QVERIFY((target->focusPolicy() & Qt::WheelFocus) != Qt::WheelFocus);

    const int before = valueOf(target);
    target->clearFocus();
    QVERIFY(!turnWheel(target, notches == 0 ? 1 : notches)); // left to the parent
    QCOMPARE(valueOf(target), before);

    target->setFocus(Qt::TabFocusReason);
    QVERIFY(target->hasFocus());
    if (notches != 0) {
        turnWheel(target, notches);
        QVERIFY(valueOf(target) != before);
    }
}

void ControlHabitsTest::longMemoLineBringsNoHorizontalBar()
{
    MessageRecorder messages;
    TMainForm form;
    TEmailForm email;
    form.show();
    email.show();
    const QString longLine = QStringLiteral("Unit 12, Level 3, The Long Building Name, 1234 Very Long Street Name");
    for (QPlainTextEdit *memo :
         {form.findChild<QPlainTextEdit *>("edtAddress"), form.findChild<QPlainTextEdit *>("edtComments"),
          email.findChild<QPlainTextEdit *>("memMsgBody")}) {
        QVERIFY(memo);
        const int viewportHeight = memo->viewport()->height();
        memo->setFocus();
        QTest::keyClicks(memo, longLine + longLine);
        QCoreApplication::processEvents(); // the scroll area lays itself out again
        QVERIFY2(!memo->horizontalScrollBar()->isVisible(), qPrintable(memo->objectName()));
        QVERIFY(memo->verticalScrollBar()->isVisible());
        // No word wrap: the line stays one line, and the view follows the caret.
        QCOMPARE(memo->document()->documentLayout()->documentSize().height(), 1.0);
        QVERIFY(memo->horizontalScrollBar()->value() > 0);
        QVERIFY(memo->viewport()->rect().contains(memo->cursorRect()));
        // The box keeps every line it had room for.
        QCOMPARE(memo->viewport()->height(), viewportHeight);
    }
}

void ControlHabitsTest::groupCaptionsSitOnTheFrameLine()
{
    MessageRecorder messages;
    TMainForm form;
    TEmailForm email;
    form.show();
    email.show();
    QList<QGroupBox *> groups = form.findChildren<QGroupBox *>();
    groups << email.findChildren<QGroupBox *>();
    QCOMPARE(groups.size(), 4);
    for (QGroupBox *group : groups) {
        const int captionMiddle = QFontMetrics(group->font()).height() / 2;
        const int line = frameLineRow(group, group->width() / 2 + 40);
        QVERIFY2(qAbs(line - captionMiddle) <= 2,
                 qPrintable(QStringLiteral("%1: frame line at %2, caption middle at %3")
                                .arg(group->title())
                                .arg(line)
                                .arg(captionMiddle)));
    }
    // The contact caption, 8 pixels down in its group, stays inside the frame.
    auto *contact = form.findChild<QLabel *>("lblContact");
    const int contactLine = frameLineRow(qobject_cast<QGroupBox *>(contact->parentWidget()), contact->x() + 2);
    QVERIFY2(contactLine < contact->y(),
             qPrintable(QStringLiteral("frame line at %1, caption at %2; group font %3 %4 px, height %5")
                            .arg(contactLine)
                            .arg(contact->y())
                            .arg(QFontInfo(contact->parentWidget()->font()).family())
                            .arg(QFontInfo(contact->parentWidget()->font()).pixelSize())
                            .arg(QFontMetrics(contact->parentWidget()->font()).height())));
}

QTEST_MAIN(ControlHabitsTest)
#include "ControlHabitsTest.moc"
