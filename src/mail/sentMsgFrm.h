#pragma once

#include "mail/FixedTextDialog.h"

// Thanks the customer once an e-mailed order has been delivered.
class TsentMsgForm : public FixedTextDialog {
    Q_OBJECT

public:
    explicit TsentMsgForm(QWidget *parent = nullptr);

    // Shows the window without waiting; an open one only comes to the front.
    void showConfirmation();
};
