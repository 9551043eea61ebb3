#pragma once

#include "mail/FixedTextDialog.h"

// How to fill in the form and the three ways of sending it; shown once at start.
class TInstructionForm : public FixedTextDialog {
    Q_OBJECT

public:
    static constexpr int HelpContext = 2;

    explicit TInstructionForm(QWidget *parent = nullptr);
};
