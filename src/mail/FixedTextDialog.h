#pragma once

#include <QDialog>
#include <QStringList>

class QPlainTextEdit;
class QPushButton;

// A small window of fixed text closed by one button: the instruction and the
// sent-confirmation windows.
class FixedTextDialog : public QDialog {
    Q_OBJECT

public:
    struct Layout {
        QString caption;
        QSize clientSize;
        QRect memo;
        QRect button;
    };

    FixedTextDialog(const Layout &layout, const QStringList &lines, QWidget *parent = nullptr);

    QStringList lines();

public Q_SLOTS:
    void OKBtnClick();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void fillMemo();

    QPushButton *OKBtn;
    QPlainTextEdit *Memo1;
    QString text_; // until the memo is filled
};
