// The preview window's outer size, frame included, under a window manager that frames it
// (openbox on the virtual X display that xvfb-run starts): whether the manager is there
// before the window shows or frames it only later. Run on the xcb platform.
#include "print/PrnForm.h"

#include <QProcess>
#include <QTest>
#include <QWindow>

#include <memory>

namespace {

constexpr QSize OuterSize(640, 450);

// The window's size with its frame, as the window system has it now.
QSize outerSize(const QWidget &window)
{
    return window.windowHandle()->frameGeometry().size();
}

bool framed(const QWidget &window)
{
    return !window.windowHandle()->frameMargins().isNull();
}

}

class PreviewFrameTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void cleanup() { stopWindowManager(); }
    void outerSizeIsThatOfTheFrame_data();
    void outerSizeIsThatOfTheFrame();

private:
    // Starts openbox and waits until it frames a window of its own.
    void startWindowManager()
    {
        manager_ = std::make_unique<QProcess>();
        manager_->setProcessChannelMode(QProcess::ForwardedChannels);
        manager_->start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
        QVERIFY2(manager_->waitForStarted(), "openbox did not start");
        QWidget probe;
        probe.resize(100, 100);
        probe.show();
        QTRY_VERIFY_WITH_TIMEOUT(framed(probe), 10000);
    }
    void stopWindowManager()
    {
        if (!manager_)
            return;
        manager_->terminate();
        manager_->waitForFinished();
        manager_.reset();
    }

    std::unique_ptr<QProcess> manager_;
};

void PreviewFrameTest::outerSizeIsThatOfTheFrame_data()
{
    QTest::addColumn<bool>("managerFirst");
    QTest::newRow("the window manager runs before the window shows") << true;
    QTest::newRow("the window manager frames the shown window later") << false;
}

void PreviewFrameTest::outerSizeIsThatOfTheFrame()
{
    QFETCH(bool, managerFirst);
    if (managerFirst)
        startWindowManager();
    if (QTest::currentTestFailed())
        return;

    TPrnFrm preview;
    preview.show();
    QVERIFY(QTest::qWaitForWindowExposed(&preview));
    QCOMPARE(preview.devicePixelRatioF(), 1.0); // 96 pixels per inch
    QCOMPARE(preview.logicalDpiY(), 96);
    if (!managerFirst) {
        QCOMPARE(outerSize(preview), OuterSize); // no frame yet
        startWindowManager();
        if (QTest::currentTestFailed())
            return;
    }

    QTRY_VERIFY_WITH_TIMEOUT(framed(preview), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(outerSize(preview), OuterSize, 10000);
    QVERIFY(preview.width() < OuterSize.width());
    QVERIFY(preview.height() < OuterSize.height());

    // Once fitted, the window keeps the size its user gives it. The window manager may
    // still answer the fit meanwhile; its last answer is for the new size.
    preview.resize(700, 500);
    QTest::qWait(300);
    QTRY_COMPARE(preview.size(), QSize(700, 500));
}

QTEST_MAIN(PreviewFrameTest)
#include "PreviewFrameTest.moc"
