#include "platform/Application.h"
#include "platform/Glyph.h"
#include "platform/MessageBox.h"

#include "MessageRecorder.h"

#include <QImage>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <stdexcept>

class ApplicationTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void exceptionInAHandlerIsShownAndTheLoopGoesOn();
    void glyphBottomLeftColourIsTransparent();
};

void ApplicationTest::exceptionInAHandlerIsShownAndTheLoopGoesOn()
{
    // A timer's handler, as the form's timers run theirs: the exception unwinds only through
    // the delivery of a timer event, which keeps nothing of its own (a mouse or key event's
    // delivery keeps copies that Qt, built without exception cleanup, would then leak).
    MessageRecorder recorder;
    QTimer timer;
    timer.setInterval(0);
    int ticks = 0;
    connect(&timer, &QTimer::timeout, this, [&] {
        if (++ticks == 2)
            timer.stop();
        throw std::runtime_error("printer is out of paper");
    });
    timer.start();
    QTRY_COMPARE(ticks, 2);
    QCOMPARE(recorder.messages(), QStringList({"printer is out of paper", "printer is out of paper"}));

    bool timerRan = false;
    QTimer::singleShot(0, this, [&] { timerRan = true; });
    QTRY_VERIFY(timerRan);
}

void ApplicationTest::glyphBottomLeftColourIsTransparent()
{
    QImage strip(32, 16, QImage::Format_RGB32);
    strip.fill(QColor(0, 128, 128));
    strip.setPixel(3, 3, qRgb(0, 0, 0)); // normal look
    strip.setPixel(16 + 3, 3, qRgb(128, 128, 128)); // disabled look
    const QIcon icon = platform::glyphIcon(strip);
    const QImage normal = icon.pixmap(16, 16, QIcon::Normal).toImage();
    const QImage disabled = icon.pixmap(16, 16, QIcon::Disabled).toImage();
    QCOMPARE(qAlpha(normal.pixel(0, 15)), 0);
    QCOMPARE(normal.pixel(3, 3), qRgb(0, 0, 0));
    QCOMPARE(disabled.pixel(3, 3), qRgb(128, 128, 128));
    QCOMPARE(qAlpha(disabled.pixel(10, 10)), 0);
}

int main(int argc, char *argv[])
{
    platform::Application app(argc, argv);
    ApplicationTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "ApplicationTest.moc"
