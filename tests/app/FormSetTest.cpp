/*
 * Builds the program's five windows through FormSet and checks their object names and captions,
 * and that none is visible before the main window is shown. Showing the main window brings up the
 * instruction window as a modal; a 5 ms repeating timer watches for it, records whether the main
 * window was the only one visible at that moment, and closes it. The test then emits
 * orderDelivered to bring up the confirmation without a modal, and counts the closed signal to
 * tell closing the main window from closing another.
 */
#include "app/FormSet.h"
#include "app/MainFrm.h"
#include "mail/EMailFrm.h"
#include "mail/InstrcFrm.h"
#include "mail/sentMsgFrm.h"
#include "platform/MessageBox.h"
#include "print/PrnForm.h"

#include <QApplication>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

class FormSetTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void fiveWindowsHiddenThenMainAndInstruction();
};

void FormSetTest::fiveWindowsHiddenThenMainAndInstruction()
{
    platform::setApplicationTitle(QStringLiteral("Brevato V3 Registration Form"));
    FormSet forms;
    const QList<QWidget *> windows{&forms.mainForm(), &forms.prnFrm(), &forms.emailForm(), &forms.instructionForm(),
                                   &forms.sentMsgForm()};
    const QStringList names{"MainForm", "PrnFrm", "EmailForm", "InstructionForm", "sentMsgForm"};
    const QStringList captions{"Brevato V3 Registration Form", "Print Preview", "Send by E-mail", "Instruction",
                               "Message"};
    for (int i = 0; i < windows.size(); ++i) {
        QCOMPARE(windows[i]->objectName(), names[i]);
        QCOMPARE(windows[i]->windowTitle(), captions[i]);
        QVERIFY(!windows[i]->isVisible());
    }

    bool onlyMainVisibleAtInstruction = false;
    QTimer closer;
    closer.setInterval(5);
    connect(&closer, &QTimer::timeout, this, [&] {
        // Only a tick that finds the instruction window modal does anything; every other tick is a
        // no-op.
        if (QApplication::activeModalWidget() == &forms.instructionForm()) {
            onlyMainVisibleAtInstruction = forms.mainForm().isVisible() && !forms.prnFrm().isVisible()
                                           && !forms.emailForm().isVisible() && !forms.sentMsgForm().isVisible();
            forms.instructionForm().close();
        }
    });
    closer.start();
    forms.mainForm().show();
    QTRY_VERIFY(onlyMainVisibleAtInstruction);

    // A delivered order shows the confirmation without blocking the main window.
    Q_EMIT forms.emailForm().orderDelivered();
    QVERIFY(forms.sentMsgForm().isVisible());
    QVERIFY(!forms.sentMsgForm().isModal());

    // Closing any other window does not end the program; closing the main one does.
    QSignalSpy closed(&forms.mainForm(), &TMainForm::closed);
    forms.sentMsgForm().close();
    QCOMPARE(closed.count(), 0);
    forms.mainForm().close();
    QCOMPARE(closed.count(), 1);
}

QTEST_MAIN(FormSetTest)
#include "FormSetTest.moc"
