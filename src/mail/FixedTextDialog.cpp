/*
 * Builds a fixed-size dialog that shows read-only text above one close button, each placed by the
 * Layout it is given. The joined lines wait in text_ until fillMemo moves them into the memo. That
 * happens when the window is first shown or when lines() is first called, whichever comes first;
 * after that text_ is null and later fills do nothing. The memo takes the window's background
 * colour and has no scroll bars, so the text reads as part of the form.
 */
#include "mail/FixedTextDialog.h"

#include "platform/FormFont.h"

#include <QPlainTextEdit>
#include <QPushButton>

#include <utility>

FixedTextDialog::FixedTextDialog(const Layout &layout, const QStringList &lines, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
    , OKBtn(new QPushButton(QStringLiteral("&Close"), this))
    , Memo1(new QPlainTextEdit(this))
    , text_(lines.join(QLatin1Char('\n')))
{
    setWindowTitle(layout.caption);
    setFont(platform::formFont(QStringLiteral("MS Sans Serif"), 8));
    setFixedSize(layout.clientSize);

    OKBtn->setObjectName(QStringLiteral("OKBtn"));
    OKBtn->setGeometry(layout.button);
    OKBtn->setDefault(true);
    OKBtn->setAutoDefault(true);
    connect(OKBtn, &QPushButton::clicked, this, &FixedTextDialog::OKBtnClick);

    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setGeometry(layout.memo);
    Memo1->setReadOnly(true);
    Memo1->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Tab moves focus out of the read-only memo instead of typing into it, which keeps the
    // two-stop tab order set below.
    Memo1->setTabChangesFocus(true);
    Memo1->setAccessibleName(layout.caption);
    QPalette memoPalette = Memo1->palette();
    memoPalette.setColor(QPalette::Base, memoPalette.color(QPalette::Window));
    memoPalette.setColor(QPalette::Text, Qt::black);
    Memo1->setPalette(memoPalette);

    setTabOrder(OKBtn, Memo1);
}

QStringList FixedTextDialog::lines()
{
    fillMemo();
    return Memo1->toPlainText().split(QLatin1Char('\n'));
}

// The memo's larger face and its text are laid out when first needed, not while the
// program starts.
void FixedTextDialog::fillMemo()
{
    if (text_.isNull())
        return;
    Memo1->setFont(platform::formFont(QStringLiteral("MS Sans Serif"), 10));
    Memo1->setPlainText(std::exchange(text_, QString()));
}

void FixedTextDialog::OKBtnClick()
{
    close();
}

void FixedTextDialog::showEvent(QShowEvent *event)
{
    fillMemo();
    QDialog::showEvent(event);
    // Focus moves to the button after the base class has shown the window, so Space closes the
    // dialog at once.
    OKBtn->setFocus();
}
