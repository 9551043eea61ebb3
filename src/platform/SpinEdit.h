#pragma once

#include <QSpinBox>

#include <optional>

namespace platform {

// A spin edit with limits, as the order's quantities need it. While it has the focus it
// holds any integer the customer types or pastes, up to nine digits, outside its limits
// too ("0", "-3", "-", "12345", "007"), and typedValue() reads that; leaving it brings the
// value to the nearest limit, and Enter does not. Numbers read and show in ASCII digits
// under any locale; digits of other scripts ("１２") are taken as such.
class SpinEdit : public QSpinBox {
    Q_OBJECT

public:
    explicit SpinEdit(QWidget *parent = nullptr);

    // The integer the box holds now, below the limits too. Text that is no number yet
    // ("", "-") counts as the lower limit.
    int typedValue() const;

    // The integer a text stands for: an optional minus and one to nine digits, white
    // space around it ignored; none for anything else.
    static std::optional<int> parseQuantity(const QString &text);

Q_SIGNALS:
    // The text changed: typing, pasting, the arrows, or a value set by the program.
    void typedTextChanged(const QString &text);

protected:
    bool event(QEvent *event) override;
    QValidator::State validate(QString &input, int &pos) const override;
    void fixup(QString &input) const override;
    int valueFromText(const QString &text) const override;
    QString textFromValue(int value) const override;
    void focusOutEvent(QFocusEvent *event) override;
    // Swallows Enter in the edit, where the spin box would bring the value within its limits.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Tells typedTextChanged once per change, however the text changed: the spin box
    // rewrites its edit with the edit's signals blocked (leaving the field, the arrows).
    void reportText();

    QString reportedText_;
    // Set while a focus change that is not the customer leaving the field goes by.
    bool keepTyped_ = false;
};

}
