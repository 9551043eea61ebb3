#pragma once

#include <QDialog>

// The print preview window: the composed page at a chosen scale, and printing it.
class TPrnFrm : public QDialog
{
    Q_OBJECT

public:
    explicit TPrnFrm(QWidget *parent = nullptr);
};
