#include "platform/GroupCaption.h"

#include <QGroupBox>
#include <QLabel>

namespace platform {

void boldCaptionOnly(QGroupBox *group)
{
    QFont plain = group->font();
    // Naming the weight keeps the group's bold from reaching its controls.
    plain.setBold(false);
    QFont bold = plain;
    bold.setBold(true);
    group->setFont(bold);
    for (QWidget *child : group->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
        child->setFont(plain);
        if (auto *label = qobject_cast<QLabel *>(child))
            label->adjustSize();
    }
}

}
