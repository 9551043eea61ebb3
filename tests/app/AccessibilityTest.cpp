// Each window as a screen reader and a keyboard user meet it: every control that takes
// the focus carries the name of the label beside it, and Tab and Shift+Tab visit the
// controls in the windows' order, leaving the memos without typing into them.
#include "app/MainFrm.h"
#include "mail/EMailFrm.h"
#include "mail/InstrcFrm.h"
#include "mail/sentMsgFrm.h"
#include "platform/MessageBox.h"
#include "print/PrnForm.h"

#include "MessageRecorder.h"

#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <algorithm>

namespace {

// A control that takes the focus, as a screen reader names it. A description not given
// here is the control's hint.
struct Stop {
    QString control; // object name
    QString name;
    QString description; // what a screen reader reads after the name; empty for none
};

// The name a screen reader announces for a control. On this platform a combo box's own
// name is its current entry; its label comes through the labelled-by relation.
QString announcedName(QAccessibleInterface *iface)
{
    if (iface->role() != QAccessible::ComboBox)
        return iface->text(QAccessible::Name);
    const auto labels = iface->relations(QAccessible::Label);
    return labels.isEmpty() ? QString() : labels.first().first->text(QAccessible::Name);
}

// The widget that owns the focus of w: a spin box owns the edit inside it.
QWidget *focusOwner(QWidget *w)
{
    while (w && w->parentWidget() && w->parentWidget()->focusProxy() == w)
        w = w->parentWidget();
    return w;
}

// Every control of the window's accessible tree that a user can put the focus on.
void collectFocusable(QAccessibleInterface *node, QList<QWidget *> &found)
{
    for (int i = 0; i < node->childCount(); ++i) {
        QAccessibleInterface *child = node->child(i);
        if (!child || !child->isValid())
            continue;
        const QAccessible::State state = child->state();
        auto *widget = qobject_cast<QWidget *>(child->object());
        if (widget && state.focusable && !state.invisible && !state.disabled && !found.contains(focusOwner(widget)))
            found << focusOwner(widget);
        collectFocusable(child, found);
    }
}

QStringList names(const QList<QWidget *> &widgets)
{
    QStringList result;
    for (const QWidget *w : widgets)
        result << w->objectName();
    return result;
}

// The controls that Tab (or Shift+Tab) visits from first until it comes back.
QStringList tabChain(QWidget *first, Qt::KeyboardModifiers modifiers)
{
    first->setFocus(Qt::TabFocusReason);
    QStringList visited;
    for (int step = 0; step < 40; ++step) {
        QWidget *owner = focusOwner(QApplication::focusWidget());
        if (owner == nullptr)
            return visited << QStringLiteral("<no focus>");
        if (step > 0 && owner == first)
            break;
        visited << owner->objectName();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, modifiers);
    }
    return visited;
}

}

class AccessibilityTest : public QObject {
    Q_OBJECT

private:
    void checkWindow(QWidget &window, const QList<Stop> &stops);

private Q_SLOTS:
    void initTestCase() { platform::setApplicationTitle(QStringLiteral("Brevato V3 Registration Form")); }

    void mainWindow();
    void captionsOfTheMainWindowReadAsText();
    void emailWindow();
    void previewWindow();
    void fixedTextWindows();
};

// Checks, from one table, the names and descriptions of every focusable control of the
// window, and that Tab visits them in the table's order and Shift+Tab in the reverse.
void AccessibilityTest::checkWindow(QWidget &window, const QList<Stop> &stops)
{
    window.show();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));

    QAccessibleInterface *root = QAccessible::queryAccessibleInterface(&window);
    QVERIFY(root);
    QList<QWidget *> focusable;
    collectFocusable(root, focusable);

    QStringList expected;
    for (const Stop &stop : stops)
        expected << stop.control;
    QStringList found = names(focusable);
    found.sort();
    QStringList sorted = expected;
    sorted.sort();
    QCOMPARE(found, sorted);

    for (const Stop &stop : stops) {
        auto *control = window.findChild<QWidget *>(stop.control);
        QVERIFY2(control, qPrintable(stop.control));
        QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(control);
        QVERIFY(iface);
        QCOMPARE(announcedName(iface), stop.name);
        QCOMPARE(iface->text(QAccessible::Description), stop.description);
    }

    auto *first = window.findChild<QWidget *>(stops.first().control);
    QCOMPARE(tabChain(first, Qt::NoModifier), expected);
    QStringList backwards = tabChain(first, Qt::ShiftModifier);
    std::reverse(backwards.begin() + 1, backwards.end());
    QCOMPARE(backwards, expected);
}

void AccessibilityTest::mainWindow()
{
    MessageRecorder messages;
    TMainForm form;
    form.show();
    // The card fields take part once a card is chosen.
    auto *cardType = form.findChild<QComboBox *>("cmbCardType");
    cardType->setCurrentIndex(1);
    form.cmbCardTypeChange();

    checkWindow(form, {
                          {"edtName", "Name", ""},
                          {"edtCompany", "Company", "(Mandatory, this field must be filled)"},
                          {"edtAddress", "Address", ""},
                          {"edtPhone", "Telephone", ""},
                          {"edtFax", "Facsimile", ""},
                          {"edtEMail", "E-mail", ""},
                          {"cmbAgent", "Agent", ""},
                          {"edtAgentAddr", "Contact Info.", ""},
                          {"edtLicenseNo", "No of Users", ""},
                          {"edtCopyNo", "No of Copies", ""},
                          {"edtComments", "How did you hear about us, Suggestions/Comments/Bugs?", ""},
                          {"cmbCardType", "Type", ""},
                          {"edtCardName", "Name on Card", ""},
                          {"edtCardNo", "Credit Card No", ""},
                          {"edtCardExpDt", "Expiration Date", "(MM/YY)"},
                          {"btnPrint", "Print/Fax", "Print to printer"},
                          {"btnEmail", "E-mail", "Send registration form by E-mail"},
                          {"btnHelp", "Help", "Need Help?"},
                      });
    // Tab moved on from the memos instead of typing into them.
    for (const char *memo : {"edtAddress", "edtComments"})
        QCOMPARE(form.findChild<QPlainTextEdit *>(memo)->toPlainText(), QString());
    QCOMPARE(messages.messages(), QStringList());
}

void AccessibilityTest::captionsOfTheMainWindowReadAsText()
{
    TMainForm form;
    form.show();
    auto *total = form.findChild<QLabel *>("lblTotal");
    QTRY_VERIFY(!total->text().isEmpty());
    const QList<std::pair<const char *, QString>> captions{{"lblPriceEach", "US$49.00 each"},
                                                           {"lblCopyNo", "X 1"},
                                                           {"lblTotalTxt", "Total Amount"},
                                                           {"lblTotal", "= US$49.00"}};
    for (const auto &[label, text] : captions) {
        QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(form.findChild<QLabel *>(label));
        QVERIFY(iface);
        QCOMPARE(iface->role(), QAccessible::StaticText);
        QCOMPARE(iface->text(QAccessible::Name), text);
    }
}

void AccessibilityTest::emailWindow()
{
    TEmailForm email;
    // Disconnect takes its turn once connected.
    email.findChild<QPushButton *>("btnDisconnect")->setEnabled(true);
    checkWindow(email, {
                           {"Memo1", "To send by e-mail, please follow the instructions:", ""},
                           {"memMsgBody", "Message Body",
                            "(The registration data is encrypted therefore does look like the original)"},
                           {"edtTo", "To", ""},
                           {"edtSubject", "Subject", ""},
                           {"btnConnect", "Connect", "Connect to a mail/smtp server"},
                           {"btnSend", "Send", "Send the registration data"},
                           {"btnDisconnect", "Disconnect", "Disconnect from the mail/smtp server"},
                           {"btnMailProgram", "Use my e-mail program", "Open this message in your own e-mail program"},
                       });
    QCOMPARE(email.findChild<QPlainTextEdit *>("memMsgBody")->toPlainText(), QString());
}

void AccessibilityTest::previewWindow()
{
    TPrnFrm preview;
    checkWindow(preview, {{"Cb1", "Scale:", "View scalling"}, {"ScrollBox1", "Print Preview", ""}});
}

void AccessibilityTest::fixedTextWindows()
{
    TInstructionForm instruction;
    checkWindow(instruction, {{"OKBtn", "Close", ""}, {"Memo1", "Instruction", ""}});
    instruction.close();
    TsentMsgForm sent;
    checkWindow(sent, {{"OKBtn", "Close", ""}, {"Memo1", "Message", ""}});
}

QTEST_MAIN(AccessibilityTest)
#include "AccessibilityTest.moc"
