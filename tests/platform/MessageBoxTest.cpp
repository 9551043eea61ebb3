// The real message boxes, as the user meets them: the simple one shows the text, one OK
// button and the application title, and no icon; Enter closes it.
#include "platform/MessageBox.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <functional>

class MessageBoxTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { platform::setApplicationTitle(QStringLiteral("Brevato V3 Registration Form")); }
    void boxShowsTextTitleOneButtonAndItsIcon_data();
    void boxShowsTextTitleOneButtonAndItsIcon();
};

void MessageBoxTest::boxShowsTextTitleOneButtonAndItsIcon_data()
{
    QTest::addColumn<bool>("error");
    QTest::addColumn<int>("icon");
    QTest::newRow("simple message box") << false << int(QMessageBox::NoIcon);
    QTest::newRow("error box") << true << int(QMessageBox::Critical);
}

void MessageBoxTest::boxShowsTextTitleOneButtonAndItsIcon()
{
    QFETCH(bool, error);
    QFETCH(int, icon);
    const QString text = QStringLiteral("The field \"Company\" needs to be filled.");

    QMessageBox *seen = nullptr;
    QString title;
    QString shownText;
    int buttons = -1;
    int shownIcon = -1;
    bool pixmapEmpty = false;
    QTimer user;
    user.setInterval(10);
    connect(&user, &QTimer::timeout, this, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        // Enter goes to the focus, which on Windows follows the activation by a message of its own.
        if (box == nullptr || seen != nullptr || !box->isActiveWindow() || QApplication::focusWidget() == nullptr)
            return;
        seen = box;
        title = box->windowTitle();
        shownText = box->text();
        buttons = int(box->buttons().size());
        shownIcon = int(box->icon());
        pixmapEmpty = box->iconPixmap().isNull();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    });
    user.start();
    if (error)
        platform::showErrorMessage(text);
    else
        platform::showMessage(text); // returns once Enter has closed the box
    user.stop();

    QVERIFY(seen);
    QCOMPARE(title, QStringLiteral("Brevato V3 Registration Form"));
    QCOMPARE(shownText, text);
    QCOMPARE(buttons, 1);
    QCOMPARE(shownIcon, icon);
    QCOMPARE(pixmapEmpty, icon == int(QMessageBox::NoIcon));
}

QTEST_MAIN(MessageBoxTest)
#include "MessageBoxTest.moc"
