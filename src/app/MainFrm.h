#pragma once

#include <QDate>
#include <QLocale>
#include <QString>
#include <QWidget>

#include <ctime>
#include <functional>

class QComboBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTimer;

class TEmailForm;
namespace platform {
class SpinEdit;
}
class TInstructionForm;
class TPrnFrm;
struct OrderCheckInput;

// The registration form: it holds the whole order in its controls, prices it as the
// quantities change, and sends it on by print or by e-mail once it passes the checks.
class TMainForm : public QWidget {
    Q_OBJECT

public:
    static constexpr int HelpContext = 5;
    static constexpr int QuantityDelayMs = 50;

    explicit TMainForm(QWidget *parent = nullptr);
    ~TMainForm() override;

    // The windows this one drives; they are created after it.
    void setPeers(TPrnFrm *preview, TEmailForm *email, TInstructionForm *instruction);

    // Values kept apart from the controls.
    double OrderTotal = 0;
    QString OrderDateText;

    // A date as the order shows it, "d-mmm-yyyy" with the locale's short month name.
    static QString dateText(QDate date, const QLocale &locale);
    // Where today's date comes from: the system's clock, or a fixed day in tests.
    std::function<QDate()> currentDate = &QDate::currentDate;
    // Today's date so, in the customer's locale.
    QString todayText() const;

public Q_SLOTS:
    void cmbAgentChange();
    void cmbCardTypeChange();
    void edtLicenseNoChange();
    void edtCopyNoChange();
    void TmrQtyChangeTimer();
    void btnPrintClick();
    void btnEmailClick();
    void btnHelpClick();

Q_SIGNALS:
    // The window was closed, or asked to close while an order is being sent: the program
    // is to end.
    void closed();
    // ComputePrice has written the captions and OrderTotal.
    void priceComputed();

public:
    void FormShow();
    void ComputePrice();

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void buildCustomerFields();
    void buildAgentGroup();
    void buildQuantityGroup();
    void buildPaymentGroup();
    void buildButtons();
    OrderCheckInput checkInput() const;
    // Runs a price computation that is due at once.
    void settlePrice();

    // Print road, after the print checks (MainFrmPrint.cpp).
    void printRoad();
    void ComposePage();
    struct PageContent readPageContent() const;

    // E-mail road, after the e-mail checks (MainFrmEmail.cpp).
    void emailRoad();

    TPrnFrm *PrnFrm = nullptr;
    TEmailForm *EmailForm = nullptr;
    TInstructionForm *InstructionForm = nullptr;

    bool InstructionPending = true;
    std::time_t OrderStamp = 0;

    QLabel *lblName;
    QLineEdit *edtName;
    QLabel *lblCompany;
    QLabel *Label2;
    QLineEdit *edtCompany;
    QLabel *lblAddress;
    QPlainTextEdit *edtAddress;
    QLabel *lblPhone;
    QLineEdit *edtPhone;
    QLabel *lblFax;
    QLineEdit *edtFax;
    QLabel *lblEMail;
    QLineEdit *edtEMail;

    QGroupBox *GroupBox1;
    QLabel *lblAgent;
    QComboBox *cmbAgent;
    QLabel *lblContact;
    QPlainTextEdit *edtAgentAddr;

    QGroupBox *GroupBox2;
    QLabel *lblLicenseNo;
    platform::SpinEdit *edtLicenseNo;
    QLabel *lblPriceEach;
    QFrame *Bevel2;
    QLabel *lblCopyNoTxt;
    platform::SpinEdit *edtCopyNo;
    QLabel *lblCopyNo;
    QFrame *Bevel1;
    QLabel *lblTotalTxt;
    QLabel *lblTotal;

    QLabel *lblComments;
    QPlainTextEdit *edtComments;

    QGroupBox *GroupBox3;
    QLabel *lblCardType;
    QComboBox *cmbCardType;
    QLabel *lblCardName;
    QLineEdit *edtCardName;
    QLabel *lblCardNo;
    QLineEdit *edtCardNo;
    QLabel *lblCardExpDt;
    QLineEdit *edtCardExpDt;
    QLabel *Label1;

    QPushButton *btnPrint;
    QPushButton *btnEmail;
    QPushButton *btnHelp;
    QLabel *Image1;
    QTimer *TmrQtyChange;

    // Print road state (MainFrmPrint.cpp).

    // E-mail road state (MainFrmEmail.cpp).
};
