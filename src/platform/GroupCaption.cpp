#include "platform/GroupCaption.h"

#include <QCoreApplication>
#include <QGroupBox>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QProxyStyle>
#include <QStyleOptionGroupBox>
#include <qdrawutil.h>

namespace platform {

namespace {

// Draws a group box the way the form's positions assume: the frame's top line passes
// through the middle of the caption, which sits 8 pixels in from the left edge on the
// window's background. A proxy of the application's style keeps everything else as that
// style draws it, and costs far less at start-up than a style sheet.
class CaptionOnFrameLineStyle : public QProxyStyle {
public:
    QRect subControlRect(ComplexControl control, const QStyleOptionComplex *option, SubControl part,
                         const QWidget *widget) const override
    {
        const auto *group = qstyleoption_cast<const QStyleOptionGroupBox *>(option);
        if (control != CC_GroupBox || !group)
            return QProxyStyle::subControlRect(control, option, part, widget);

        const int captionHeight = group->fontMetrics.height();
        const QRect frame = group->rect.adjusted(0, captionHeight / 2, 0, 0);
        switch (part) {
        case SC_GroupBoxFrame: return frame;
        case SC_GroupBoxContents: return group->rect.adjusted(2, captionHeight, -2, -2);
        case SC_GroupBoxLabel: {
            const int width = group->fontMetrics.horizontalAdvance(group->text) + 2 * captionPadding;
            return {group->rect.left() + captionIndent, group->rect.top(), width, captionHeight};
        }
        default: return {};
        }
    }

    void drawComplexControl(ComplexControl control, const QStyleOptionComplex *option, QPainter *painter,
                            const QWidget *widget) const override
    {
        const auto *group = qstyleoption_cast<const QStyleOptionGroupBox *>(option);
        if (control != CC_GroupBox || !group) {
            QProxyStyle::drawComplexControl(control, option, painter, widget);
            return;
        }

        // The etched line of a classic desktop group box, whatever frame the base style
        // would draw (some place their own frame below the caption).
        qDrawShadeRect(painter, subControlRect(control, option, SC_GroupBoxFrame, widget), group->palette, true);

        if (group->text.isEmpty())
            return;
        const QRect caption = subControlRect(control, option, SC_GroupBoxLabel, widget);
        painter->fillRect(caption, group->palette.window());
        proxy()->drawItemText(painter, caption, Qt::AlignCenter | Qt::TextShowMnemonic, group->palette,
                              (group->state & State_Enabled) != 0, group->text, QPalette::WindowText);
    }

private:
    static constexpr int captionIndent = 8;
    static constexpr int captionPadding = 2;
};

}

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

    // One style serves every group and lives as long as the application; the groups'
    // children keep the application's own style.
    static QPointer<CaptionOnFrameLineStyle> style;
    if (!style) {
        style = new CaptionOnFrameLineStyle;
        style->setParent(QCoreApplication::instance());
    }
    group->setStyle(style);
}

}
