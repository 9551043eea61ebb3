#include "print/PrnForm.h"

TPrnFrm::TPrnFrm(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("PrnFrm"));
    setWindowTitle(QStringLiteral("Print Preview"));
    resize(640, 450);
}
