#include "platform/GroupCaption.h"

#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>

namespace platform {

void boldCaptionOnFrameLine(QGroupBox *group)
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

    // The caption sits on the frame's top line, which passes through the middle of the
    // caption; the controls are placed from the group's top-left corner with that in mind.
    const int lineY = QFontMetrics(bold).height() / 2;
    group->setStyleSheet(QStringLiteral("QGroupBox { border: 2px groove palette(mid); margin-top: %1px; }"
                                        "QGroupBox::title { subcontrol-origin: margin; left: 8px; padding: 0px 2px; }")
                             .arg(lineY));
}

}
