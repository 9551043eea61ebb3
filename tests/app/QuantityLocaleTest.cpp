// The quantity fields as the customer types into them, in and out of their limits, and
// the form's numbers and dates as the customer's locale leaves them.
#include "MessageRecorder.h"
#include "app/MainFrm.h"
#include "platform/Application.h"

#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTest>
#include <QTimer>

#include <clocale>
#include <memory>

class QuantityLocaleTest : public QObject {
    Q_OBJECT

private:
    // Catches the messages the form shows, so tests read them as text.
    std::unique_ptr<MessageRecorder> messages;
    std::unique_ptr<TMainForm> form;
    // Counts priceComputed emissions; each pricing the form runs adds one, which is how the tests
    // know a change was priced.
    std::unique_ptr<QSignalSpy> computed;

    QString caption(const char *name) const { return form->findChild<QLabel *>(QLatin1String(name))->text(); }
    QSpinBox *field(const QString &name) const { return form->findChild<QSpinBox *>(name); }

private Q_SLOTS:
    void initTestCase() { platform::setApplicationTitle(QStringLiteral("Brevato V3 Registration Form")); }

    // A fresh form per row, so a quantity one row left never starts the next; the form prices once
    // on showing, and waiting for that first emission keeps it out of the counts each row takes.
    void init()
    {
        messages = std::make_unique<MessageRecorder>();
        form = std::make_unique<TMainForm>();
        computed = std::make_unique<QSignalSpy>(form.get(), &TMainForm::priceComputed);
        form->show();
        QVERIFY(QTest::qWaitForWindowActive(form.get()));
        QTRY_COMPARE(computed->count(), 1);
    }

    void cleanup()
    {
        computed.reset();
        form.reset();
        messages.reset();
    }

    // Each row types into one spin box and checks text and captions while it keeps the focus, then
    // after Tab. Leaving brings edtCopyNo within 1 to 9999 and edtLicenseNo within 1 to 99, while
    // held digits are priced as they stand, even zero or negative.
    void typedQuantitiesArePricedAsTypedAndBroughtToTheLimitOnLeaving_data()
    {
        QTest::addColumn<QString>("name");
        // Keys (a final "\n" is Enter); or "paste:" and text handed in at once; or "ime:" and
        // what an input method commits.
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("held"); // the field's text while it has the focus
        QTest::addColumn<QStringList>("captions"); // price each, copies, total
        QTest::addColumn<QString>("left"); // the text once the customer has moved on
        QTest::addColumn<QStringList>("captionsLeft"); // and the captions then

        const QString copies = QStringLiteral("edtCopyNo");
        const QString users = QStringLiteral("edtLicenseNo");
        // At one licence a copy costs US$49.00; a 30% discount gives 34.30 and 9999 × 34.30 =
        // 342965.70, and 5% gives 46.55 and 7 × 46.55 = 325.85.
        const QStringList oneCopy{"US$49.00 each", "X 1", "= US$49.00"};
        const QStringList zeroCopies{"US$49.00 each", "X 0", "= US$0.00"};
        const QStringList maxCopies{"US$34.30 each", "X9999 - Dis 30.0%", "= US$342965.70"};
        const QStringList copies12345{"US$34.30 each", "X12345 - Dis 30.0%", "= US$423433.50"};
        const QStringList sevenCopies{"US$46.55 each", "X7 - Dis  5.0%", "= US$325.85"};
        QTest::newRow("0") << copies << "0"
                           << "0" << zeroCopies << "1" << oneCopy;
        QTest::newRow("0, Enter") << copies << "0\n"
                                  << "0" << zeroCopies << "1" << oneCopy;
        QTest::newRow("-3") << copies << "-3"
                            << "-3" << QStringList{"US$49.00 each", "X -3", "= US$-147.00"} << "1" << oneCopy;
        // A lone minus or an empty field holds no number and is priced as one copy.
        QTest::newRow("-") << copies << "-"
                           << "-" << oneCopy << "1" << oneCopy;
        QTest::newRow("empty") << copies << ""
                               << "" << oneCopy << "1" << oneCopy;
        QTest::newRow("00") << copies << "00"
                            << "00" << zeroCopies << "1" << oneCopy;
        // Full-width digits committed by an input method arrive as plain 12; the 10% discount
        // gives 49 × 0.9 = 44.10 each and 529.20 in all.
        QTest::newRow("full-width 12") << copies << QString::fromUtf8("ime:１２") << "12"
                                       << QStringList{"US$44.10 each", "X12 - Dis 10.0%", "= US$529.20"} << "12"
                                       << QStringList{"US$44.10 each", "X12 - Dis 10.0%", "= US$529.20"};
        QTest::newRow("12345") << copies << "12345"
                               << "12345" << copies12345 << "9999" << maxCopies;
        QTest::newRow("12345, Enter") << copies << "12345\n"
                                      << "12345" << copies12345 << "9999" << maxCopies;
        // Nine digits at most, as the price computation reads them: the rest of the keys are refused.
        QTest::newRow("99999999999") << copies << "99999999999"
                                     << "999999999"
                                     << QStringList{"US$34.30 each", "X999999999 - Dis 30.0%", "= US$34299999965.70"}
                                     << "9999" << maxCopies;
        QTest::newRow("users 0") << users << "0"
                                 << "0" << oneCopy << "1" << oneCopy;
        QTest::newRow("users -7") << users << "-7"
                                  << "-7" << oneCopy << "1" << oneCopy;
        // This field changes the price of each copy, not the copy count: 100 prices the same as
        // 99, and 007 reads as 7.
        QTest::newRow("users 100") << users << "100"
                                   << "100" << QStringList{"US$332.00 each", "X 1", "= US$332.00"} << "99"
                                   << QStringList{"US$332.00 each", "X 1", "= US$332.00"};
        QTest::newRow("users 007") << users << "007"
                                   << "007" << QStringList{"US$199.00 each", "X 1", "= US$199.00"} << "7"
                                   << QStringList{"US$199.00 each", "X 1", "= US$199.00"};
        QTest::newRow("pasted 12345") << copies << "paste:12345"
                                      << "12345" << copies12345 << "9999" << maxCopies;
        // A paste that is not wholly a number, or too long, is refused and the field keeps 1;
        // blanks around a number are dropped.
        QTest::newRow("pasted words") << copies << "paste:12 copies"
                                      << "1" << oneCopy << "1" << oneCopy;
        QTest::newRow("pasted with blanks") << copies << "paste: 7 "
                                            << "7" << sevenCopies << "7" << sevenCopies;
        QTest::newRow("pasted overlong") << copies << "paste:-99999999999"
                                         << "1" << oneCopy << "1" << oneCopy;
    }

    void typedQuantitiesArePricedAsTypedAndBroughtToTheLimitOnLeaving()
    {
        QFETCH(QString, name);
        QFETCH(QString, typed);
        QFETCH(QString, held);
        QFETCH(QStringList, captions);
        QFETCH(QString, left);
        QFETCH(QStringList, captionsLeft);

        QSpinBox *box = field(name);
        // Keys land in the spin box's inner line edit, and its text is what the customer sees.
        auto *edit = box->findChild<QLineEdit *>();
        auto *quantityTimer = form->findChild<QTimer *>(QStringLiteral("TmrQtyChange"));
        auto captionsNow = [&] {
            return QStringList{caption("lblPriceEach"), caption("lblCopyNo"), caption("lblTotal")};
        };
        // Waits for the computation a changed text has armed; a text that did not change arms none.
        auto priced = [&](qsizetype before, bool changed) {
            if (changed)
                return QTest::qWaitFor([&] { return computed->count() > before; });
            // Without a change nothing is waited for: the timer must be idle and no pricing may
            // have run since the count was taken.
            return !quantityTimer->isActive() && computed->count() == before;
        };
        const QString before = edit->text();
        box->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(box->hasFocus());
        // Everything selected, so typing replaces the field's text instead of adding to it.
        edit->selectAll();
        const qsizetype computations = computed->count();
        if (typed.startsWith(QLatin1String("paste:"))) {
            edit->insert(typed.mid(6)); // what Ctrl+V does with the clipboard's text
        } else if (typed.startsWith(QLatin1String("ime:"))) {
            QInputMethodEvent commit;
            commit.setCommitString(typed.mid(4));
            // Sent straight to the edit, as an input method's commit of finished text would be.
            QCoreApplication::sendEvent(edit, &commit);
        } else if (typed.isEmpty()) {
            QTest::keyClick(edit, Qt::Key_Backspace);
        } else if (typed.endsWith(QLatin1Char('\n'))) {
            QTest::keyClicks(edit, typed.chopped(1));
            QTest::keyClick(edit, Qt::Key_Return);
            // Enter must not move the focus on, so the text stays as typed until Tab.
            QVERIFY(box->hasFocus());
        } else {
            QTest::keyClicks(edit, typed);
        }
        QCOMPARE(edit->text(), held);
        // The tick prices what the field holds.
        QVERIFY(priced(computations, held != before));
        QCOMPARE(captionsNow(), captions);
        // The caption and the form's OrderTotal must agree to the cent.
        QCOMPARE(QStringLiteral("= US$%1").arg(form->OrderTotal, 0, 'f', 2), captions.last());

        const qsizetype computationsHeld = computed->count();
        // Leaving by Tab is what brings the text within the field's limits.
        QTest::keyClick(box, Qt::Key_Tab);
        QVERIFY(!box->hasFocus());
        QCOMPARE(edit->text(), left);
        // The box's value matches the text left, not the number typed.
        QCOMPARE(box->value(), left.toInt());
        // Brought within the limits, the price follows: nothing stale goes on with the order.
        QVERIFY(priced(computationsHeld, left != held));
        QCOMPARE(captionsNow(), captionsLeft);
        QCOMPARE(QStringLiteral("= US$%1").arg(form->OrderTotal, 0, 'f', 2), captionsLeft.last());
    }

    void aMessageBoxDoesNotBringTheTypedTextToTheLimit()
    {
        // Leaving one copy shows the volume note; the field keeps "0" under it.
        QSpinBox *box = field(QStringLiteral("edtCopyNo"));
        auto *edit = box->findChild<QLineEdit *>();
        box->setFocus(Qt::TabFocusReason);
        edit->selectAll();
        QTest::keyClicks(edit, QStringLiteral("0"));
        QTRY_COMPARE(messages->messages().size(), 1);
        // A focus loss for the window's sake, as when a message box takes the focus; unlike Tab it
        // must not bring the field to 1.
        QFocusEvent away(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
        QCoreApplication::sendEvent(box, &away);
        QCOMPARE(edit->text(), QStringLiteral("0"));
        QCOMPARE(caption("lblCopyNo"), QStringLiteral("X 0"));
    }

    void numbersKeepTheirPointUnderTheLocale()
    {
        // Only a run with this variable set checks the locale; otherwise the captions are checked
        // under whatever locale the test starts in.
        if (qEnvironmentVariableIsSet("BREVATO_EXPECT_DECIMAL_COMMA")) {
            // The comma run: Qt has handed the C library the desktop's locale. (Not on
            // Windows, where the C library keeps the "C" locale it starts in.)
            QCOMPARE(QLocale::system().decimalPoint(), QStringLiteral(","));
#ifndef Q_OS_WIN
            QCOMPARE(QString::fromLatin1(std::localeconv()->decimal_point), QStringLiteral(","));
#endif
        }
        field(QStringLiteral("edtCopyNo"))->setValue(5);
        // Five copies take the 5% discount: 49 × 0.95 = 46.55 each and 5 × 46.55 = 232.75, written
        // with a point whatever the locale.
        QTRY_COMPARE(caption("lblTotal"), QStringLiteral("= US$232.75"));
        QCOMPARE(caption("lblPriceEach"), QStringLiteral("US$46.55 each"));
        // The percentage is padded to the width of 10.0, hence two blanks before 5.0.
        QCOMPARE(caption("lblCopyNo"), QStringLiteral("X5 - Dis  5.0%"));
    }

    void orderDatesUsePlainDigitsAndTheLocalesMonth()
    {
        const QDate date(2001, 3, 5);
        // dateText takes the locale's short month name but writes day and year with plain digits.
        QCOMPARE(TMainForm::dateText(date, QLocale(QLocale::English)), QStringLiteral("5-Mar-2001"));
        const QLocale german(QLocale::German, QLocale::Germany);
        QCOMPARE(TMainForm::dateText(date, german),
                 QStringLiteral("5-%1-2001").arg(german.monthName(3, QLocale::ShortFormat)));
        // A locale with digits of its own still gets 5 and 2001, not ٥ and ٢٠٠١.
        const QLocale arabic(QLocale::Arabic, QLocale::Egypt);
        // Shows that the locale's own formatting does not start with the digit 5, so the check
        // below has something to prove.
        QVERIFY(arabic.toString(date, QStringLiteral("d-MMM-yyyy")).startsWith(QChar(0x0665)));
        const QString text = TMainForm::dateText(date, arabic);
        QVERIFY2(text.startsWith(QLatin1String("5-")) && text.endsWith(QLatin1String("-2001")), qPrintable(text));
    }
};

// QTEST_MAIN builds the QApplication the widgets need.
QTEST_MAIN(QuantityLocaleTest)
#include "QuantityLocaleTest.moc"
