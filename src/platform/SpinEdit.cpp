/*
 * Keeps a QSpinBox holding whatever integer text the customer types, inside its limits or not,
 * until they really leave the field. validate() lets any normalised number of up to nine digits
 * stand as Intermediate, and fixup() and valueFromText() clamp only when the spin box asks for a
 * final value. focusOutEvent() sets keepTyped_ so that fixup() leaves the text alone when the
 * focus only goes to another window or a popup. Every text change, including rewrites the spin box
 * makes with the edit's signals blocked, goes through reportText(), which emits typedTextChanged
 * once per distinct text.
 */
#include "platform/SpinEdit.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QScopedValueRollback>

#include <algorithm>

namespace platform {

namespace {

// Trimmed, with the decimal digits of any script as ASCII ones.
QString normalised(const QString &text)
{
    QString out = text.trimmed();
    for (QChar &c : out) {
        const int digit = c.digitValue();
        // digitValue() is non-negative for digits of other scripts too, so a fullwidth '２' becomes
        // '2'; ASCII digits stay as they are.
        if (digit >= 0 && c.unicode() > 127)
            c = QLatin1Char(static_cast<char>('0' + digit));
    }
    return out;
}

// An optional minus and digits; their count goes to digits.
bool isNumberShape(const QString &text, qsizetype *digits)
{
    // The minus is skipped before the digit check, so a lone "-" and an empty text both fail the
    // size test.
    const qsizetype start = text.startsWith(QLatin1Char('-')) ? 1 : 0;
    if (text.size() == start)
        return false;
    for (qsizetype i = start; i < text.size(); ++i)
        if (text[i] < QLatin1Char('0') || text[i] > QLatin1Char('9'))
            return false;
    *digits = text.size() - start;
    return true;
}

// Nine digits keep every accepted value within int: 999999999 fits, while a ten-digit text could
// overflow toInt().
constexpr qsizetype MaxIntDigits = 9;

}

SpinEdit::SpinEdit(QWidget *parent)
    : QSpinBox(parent)
{
    // With this mode, text outside the limits is corrected to the nearest limit through fixup(),
    // not back to the last valid value.
    setCorrectionMode(QAbstractSpinBox::CorrectToNearestValue);
    // Seeded from the edit's current text, so the first reportText() does not report text that was
    // already there.
    reportedText_ = lineEdit()->text();
    // Both signals are connected: the edit's covers typing, the spin box's covers its own updates;
    // reportText() drops the duplicate.
    connect(lineEdit(), &QLineEdit::textChanged, this, &SpinEdit::reportText);
    connect(this, &QSpinBox::textChanged, this, &SpinEdit::reportText);
    lineEdit()->installEventFilter(this);
}

bool SpinEdit::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == lineEdit() && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        // Consuming Enter here stops the spin box from interpreting the text and clamping it.
        if (key == Qt::Key_Return || key == Qt::Key_Enter)
            return true;
    }
    return QSpinBox::eventFilter(watched, event);
}

void SpinEdit::reportText()
{
    const QString text = lineEdit()->text();
    if (text == reportedText_)
        return;
    reportedText_ = text;
    emit typedTextChanged(text);
}

bool SpinEdit::event(QEvent *event)
{
    const bool handled = QSpinBox::event(event);
    // Checked after every event, which catches rewrites the spin box made while the edit's signals
    // were blocked.
    reportText();
    return handled;
}

std::optional<int> SpinEdit::parseQuantity(const QString &text)
{
    const QString number = normalised(text);
    qsizetype digits = 0;
    // Example: " 0042 " normalises to "0042", four digits, giving 42; "1234567890" has ten digits
    // and gives none.
    if (!isNumberShape(number, &digits) || digits > MaxIntDigits)
        return std::nullopt;
    return number.toInt();
}

int SpinEdit::typedValue() const
{
    // "-3" reads as -3 even below the minimum; "" and "-" read as minimum().
    return parseQuantity(lineEdit()->text()).value_or(minimum());
}

QValidator::State SpinEdit::validate(QString &input, int &pos) const
{
    const QString number = normalised(input);
    qsizetype digits = 0;
    // The empty text and a lone minus pass as stages of typing; anything else that is not a number
    // of at most nine digits is refused.
    if (!number.isEmpty() && number != QLatin1String("-") && (!isNumberShape(number, &digits) || digits > MaxIntDigits))
        return QValidator::Invalid;
    // The edit takes the normalised text, so a cursor past its new end is pulled back.
    input = number;
    pos = std::min(pos, static_cast<int>(input.size()));
    const std::optional<int> value = parseQuantity(number);
    // With limits 1..99, "42" is Acceptable, while "150", "0" and "-" are Intermediate, which the
    // spin box keeps during editing.
    return value && *value >= minimum() && *value <= maximum() ? QValidator::Acceptable : QValidator::Intermediate;
}

void SpinEdit::fixup(QString &input) const
{
    if (keepTyped_)
        return; // the edit fixes its text up on any focus change; only leaving counts
    const std::optional<int> value = parseQuantity(input);
    // With limits 1..99, "150" becomes "99", and "-" or "" becomes "1".
    input = QString::number(value ? std::clamp(*value, minimum(), maximum()) : minimum());
}

int SpinEdit::valueFromText(const QString &text) const
{
    return std::clamp(parseQuantity(text).value_or(minimum()), minimum(), maximum());
}

QString SpinEdit::textFromValue(int value) const
{
    return QString::number(value);
}

void SpinEdit::focusOutEvent(QFocusEvent *event)
{
    // Another window coming up (a message box, a list) is not the customer leaving the
    // field: what they typed stays until they move to another control.
    if (event->reason() == Qt::ActiveWindowFocusReason || event->reason() == Qt::PopupFocusReason) {
        const QScopedValueRollback keep(keepTyped_, true);
        // The edit is still told of the focus loss, and QWidget's handler runs in place of
        // QSpinBox's, so the spin box does not interpret and correct the text.
        lineEdit()->event(event);
        QWidget::focusOutEvent(event);
        return;
    }
    // Any other reason, such as Tab or a click on another control, takes the normal path, where
    // fixup() clamps.
    QSpinBox::focusOutEvent(event);
}

}
