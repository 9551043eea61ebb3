#pragma once

#include "mail/EmailSettings.h"

#include <QDialog>
#include <QStringList>

#include <optional>

class MailProgramOpener;
class QEventLoop;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QStatusBar;
class QTimer;
class SmtpControl;
class SmtpDocInput;
struct SmtpErrorEvent;

// The e-mail window: the armoured order, sent through the seller's mail relay.
class TEmailForm : public QDialog {
    Q_OBJECT

public:
    static constexpr int HelpContext = 4;

    explicit TEmailForm(QWidget *parent = nullptr, const EmailSettings &settings = {});
    ~TEmailForm() override;

    // Replaces the lines of the message body.
    void setMessageBody(const QStringList &lines);

    SmtpControl *smtpControl() const { return SMTP1; }
    // A Send is under way: the window stays until it has told its outcome.
    bool sendInProgress() const { return sendRunning; }
    // The program has been asked to end while a Send runs: the status says it will, once
    // the mail server has answered.
    void noteProgramEnding();
    // The status bar's text.
    QString statusText() const;

Q_SIGNALS:
    // The relay accepted the order and the confirmation is due.
    void orderDelivered();

public Q_SLOTS:
    // Esc and the close box: during a Send the window stays, shown and modal, and closes
    // once the Send has told its outcome.
    void reject() override;

protected:
    void showEvent(QShowEvent *event) override;
    // The window has no default button: Enter presses the button that has the focus and
    // does nothing elsewhere.
    void keyPressEvent(QKeyEvent *event) override;

private:
    void FormShow();
    void btnConnectClick();
    void btnSendClick();
    void btnDisconnectClick();
    void SMTP1StateChanged(int State);
    void SMTP1Verify();
    void SMTP1DocInput(SmtpDocInput *DocInput);
    void SMTP1Error(SmtpErrorEvent *error);
    void tmrSendInfomTimer();
    void btnMailProgramClick();
    void mailProgramFinished(bool opened);
    void updateMailProgramButton();
    void progressTick();
    void busyChanged(bool busy);
    void sendEnded();

    void SendMail();
    void SetHeaders();
    void setStatus(const QString &text);
    // The status, how long it has waited, and what a close during the Send waits for.
    void showStatus();
    QStringList bodyLines() const;

    const EmailSettings settings_;

    QPlainTextEdit *Memo1;
    QLabel *Label1;
    QGroupBox *GroupBox1;
    QLabel *Label2;
    QPlainTextEdit *memMsgBody;
    QLabel *Label3;
    QLabel *Label4;
    QLineEdit *edtTo;
    QLineEdit *edtSubject;
    QLabel *Label5;
    QLineEdit *edtFrom;
    QLineEdit *edtSMTP;
    QLabel *Label6;
    QPushButton *btnConnect;
    QPushButton *btnSend;
    SmtpControl *SMTP1;
    QStatusBar *SMTPStatus;
    QPushButton *btnDisconnect;
    QTimer *tmrSendInfom;
    QPushButton *btnMailProgram;
    MailProgramOpener *mailProgram;
    // While a Send waits, a status that has not changed for a second shows how long.
    QTimer *progressTimer;
    QString progressText;
    int progressSeconds = 0;
    // What a close asked for during a Send waits for, after the status.
    QString closeNote;

    bool addressVerified = false;
    bool errorReported = false;
    // A Send is waiting for the control: a second one would send the order twice.
    bool sendRunning = false;
    bool closeAfterSend = false;
    // The Send's wait, quit when Busy falls; the outcome is told then, in whatever loop runs
    // (an error box may still be open over the wait).
    QEventLoop *sendWait = nullptr;
    // The control's document reached its end (state 5): its text is the status to keep.
    bool documentFinished = false;
    // An error box is up: the end of the Send is told after it, as the control reported it.
    bool showingError = false;
    bool sendEndDue = false;
    // The body handed over by the Send in progress, and the body the relay last accepted:
    // an accepted body is never delivered again. A new order (setMessageBody) is sendable.
    QString bodyInFlight;
    std::optional<QString> acceptedBody;
};
