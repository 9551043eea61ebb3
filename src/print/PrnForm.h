#pragma once

#include <QDialog>

class QComboBox;
class QLabel;
class QPrinter;
class QScrollArea;
class QToolButton;
class QWidget;
class RecordedPage;

// The print preview window: the composed page at a chosen scale, and printing it.
class TPrnFrm : public QDialog {
    Q_OBJECT

public:
    explicit TPrnFrm(QWidget *parent = nullptr);

    // Lent by the page composition for one showing; the window never releases them.
    RecordedPage *PageMetafile = nullptr;
    QPrinter *Printer = nullptr;

    // The scale factor of each entry of the scale list.
    static double scaleFactor(int index);

public Q_SLOTS:
    void FormShow();
    void Cb1Click();
    void DrawPreview();
    void btnPrintClick();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void printPage();
    bool fitOuterSize();

    QWidget *Panel1;
    QLabel *lbl_scale;
    QComboBox *Cb1;
    QToolButton *btnPrint;
    QScrollArea *ScrollBox1;
    QLabel *Image1;
    QLabel *Image2;
    bool outerSizeFitted_ = false;
};
