/*
 * Runs the dialog that sends the enciphered order body to a fixed address through an SMTP relay,
 * with a mailto hand-over to the customer's own mail program as a second route. Connect gives the
 * control the hidden relay host. Send calls Verify on the To address; the control's OnVerify runs
 * SMTP1Verify, which fills the headers and hands over the body, and SMTP1DocInput reports progress
 * until state 5. When Busy falls, busyChanged calls sendEnded, which ends Send's local event loop,
 * reports the outcome and may close the window. The flags sendRunning, closeAfterSend,
 * showingError and sendEndDue, together with acceptedBody, keep a close or an error from cutting
 * off a Send and keep one order from going out twice.
 */
#include "mail/EMailFrm.h"

#include "mail/MailProgram.h"
#include "mail/MailtoUrl.h"
#include "mail/MessageIdentifier.h"
#include "platform/FormFont.h"
#include "platform/GroupCaption.h"
#include "platform/Help.h"
#include "platform/MessageBox.h"
#include "smtp/SmtpControl.h"
#include "text/FieldText.h"

#include <QDate>
#include <QEventLoop>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTime>
#include <QTimer>

#include <utility>

#include <string>
#include <vector>

namespace {

// Shown read-only in Memo1, joined with line breaks; the empty entry becomes a blank line.
const QStringList instructionLines = {
    QStringLiteral("1. If you haven't connected to your Internet Service Provider (ISP), please start the"),
    QStringLiteral("    connection now."),
    QStringLiteral("2. Click the button \"Connect\" to connect to the mail/smtp server."),
    QStringLiteral("3. Click the button \"Send\" to send the registration data."),
    QString(),
    QStringLiteral(
        "If this facility fails to work successfully, another alternative is to use your own e-mail program."),
    QStringLiteral("To do that, you need to manually copy and paste the values of fields \"To\", \"Subject\" and"),
    QStringLiteral("\"Message Body\" into your e-mail program and send the normal way."),
};

// The widget is owned by its Qt parent and placed at absolute pixel positions; the dialog uses no
// layout, so these rectangles depend on the fixed window size.
template <typename Widget> Widget *make(QWidget *parent, const char *name, const QRect &geometry)
{
    auto *widget = new Widget(parent);
    widget->setObjectName(QLatin1StringView(name));
    widget->setGeometry(geometry);
    return widget;
}

// adjustSize sizes the label for its current font, so a caller that changes the font must call it
// again, as happens for Label1.
QLabel *makeLabel(QWidget *parent, const char *name, QPoint at, const QString &text)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(QLatin1StringView(name));
    label->move(at);
    label->adjustSize();
    return label;
}

// The status text of a connection state; empty for a state that shows none.
QString stateText(int state)
{
    // Only states 1 to 6 have text; callers skip an empty result, so other states leave the
    // previous status in place.
    switch (state) {
    case 1: return QStringLiteral("Connecting to SMTP server");
    case 2: return QStringLiteral("Resolving Host");
    case 3: return QStringLiteral("Host Resolved");
    case 4: return QStringLiteral("Connected to SMTP server");
    case 5: return QStringLiteral("Disconnecting from SMTP server");
    case 6: return QStringLiteral("Disconnected from SMTP server");
    default: return {};
    }
}

// Set on the dialog itself, so child widgets that keep the inherited palette show black label and
// edit text.
void setBlackText(QWidget *widget)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, Qt::black);
    palette.setColor(QPalette::Text, Qt::black);
    widget->setPalette(palette);
}

}

TEmailForm::TEmailForm(QWidget *parent, const EmailSettings &settings)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                          | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint)
    , settings_(settings)
{
    setObjectName(QStringLiteral("EmailForm"));
    setWindowTitle(QStringLiteral("Send by E-mail"));
    setFont(platform::formFont(QStringLiteral("MS Sans Serif"), 8));
    // The status bar's position below is computed from this 423-pixel height.
    setFixedSize(608, 423);
    setBlackText(this);
    platform::setHelpContext(this, HelpContext);

    Memo1 = make<QPlainTextEdit>(this, "Memo1", {8, 24, 489, 129});
    Memo1->setReadOnly(true);
    Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
    Memo1->setTabChangesFocus(true);
    QPalette memoPalette = Memo1->palette();
    // The read-only instructions take the button colour as their background, so they sit visually
    // apart from the editable body.
    memoPalette.setColor(QPalette::Base, memoPalette.color(QPalette::Button));
    Memo1->setPalette(memoPalette);
    Memo1->setPlainText(instructionLines.join(QLatin1Char('\n')));

    Label1 = makeLabel(this, "Label1", {8, 8}, QStringLiteral("To send by e-mail, please follow the instructions:"));
    QFont bold = font();
    bold.setBold(true);
    Label1->setFont(bold);
    // Sized again because makeLabel sized the label for the normal-weight font.
    Label1->adjustSize();

    GroupBox1 = make<QGroupBox>(this, "GroupBox1", {8, 160, 593, 233});
    GroupBox1->setTitle(QStringLiteral("Mail Message"));

    Label2 = makeLabel(
        GroupBox1, "Label2", {8, 80},
        QStringLiteral("Message Body (The registration data is encrypted therefore does look like the original)"));
    memMsgBody = make<QPlainTextEdit>(GroupBox1, "memMsgBody", {8, 96, 577, 129});
    memMsgBody->setLineWrapMode(QPlainTextEdit::NoWrap);
    memMsgBody->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    memMsgBody->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    memMsgBody->setTabChangesFocus(true);
    Label3 = makeLabel(GroupBox1, "Label3", {32, 24}, QStringLiteral("To"));
    Label4 = makeLabel(GroupBox1, "Label4", {8, 48}, QStringLiteral("Subject"));
    edtTo = make<QLineEdit>(GroupBox1, "edtTo", {56, 24, 209, 21});
    edtTo->setReadOnly(true);
    edtTo->setText(settings_.orderAddress);
    edtSubject = make<QLineEdit>(GroupBox1, "edtSubject", {56, 48, 209, 21});
    edtSubject->setReadOnly(true);
    edtSubject->setText(QStringLiteral("BV V3 Registration"));
    Label5 = makeLabel(GroupBox1, "Label5", {344, 48}, QStringLiteral("From"));
    // From and SMTP Server stay hidden, but FormShow fills them: SetHeaders reads the From address
    // and Connect reads the relay host from them.
    Label5->hide();
    edtFrom = make<QLineEdit>(GroupBox1, "edtFrom", {376, 48, 209, 21});
    edtFrom->hide();
    edtSMTP = make<QLineEdit>(GroupBox1, "edtSMTP", {376, 24, 209, 21});
    edtSMTP->hide();
    Label6 = makeLabel(GroupBox1, "Label6", {304, 24}, QStringLiteral("SMTP Server"));
    Label6->hide();
    platform::boldCaptionOnFrameLine(GroupBox1);

    // A screen reader names each field after the label beside it; the body's label
    // is split into its name and the note that follows it.
    Label1->setBuddy(Memo1);
    Label3->setBuddy(edtTo);
    Label4->setBuddy(edtSubject);
    Label5->setBuddy(edtFrom);
    Label6->setBuddy(edtSMTP);
    Label2->setBuddy(memMsgBody);
    const QString bodyName = QStringLiteral("Message Body");
    memMsgBody->setAccessibleName(bodyName);
    // The description is the label text after the first 12 characters, trimmed: the parenthesised
    // note about the encrypted data.
    memMsgBody->setAccessibleDescription(Label2->text().mid(bodyName.size()).trimmed());

    btnConnect = make<QPushButton>(this, "btnConnect", {520, 64, 75, 25});
    btnConnect->setText(QStringLiteral("Connect"));
    btnConnect->setToolTip(QStringLiteral("Connect to a mail/smtp server"));
    btnSend = make<QPushButton>(this, "btnSend", {520, 96, 75, 25});
    btnSend->setText(QStringLiteral("Send"));
    btnSend->setToolTip(QStringLiteral("Send the registration data"));

    SMTP1 = new SmtpControl(this);
    SMTP1->setObjectName(QStringLiteral("SMTP1"));
    // Port, timeouts, transport security and extra certificates come from settings here; the host
    // is given only on each Connect.
    SMTP1->setRemotePort(settings_.relayPort);
    SMTP1->setTimeouts(settings_.timeouts);
    SMTP1->setTransportSecurity(settings_.transportSecurity);
    SMTP1->setExtraCaCertificates(settings_.extraCaCertificates);
    SMTP1->setErrorDisplay(&platform::showErrorMessage);

    SMTPStatus = make<QStatusBar>(this, "SMTPStatus", {0, 423 - 24, 608, 24});
    SMTPStatus->setSizeGripEnabled(false);

    btnDisconnect = make<QPushButton>(this, "btnDisconnect", {520, 128, 75, 25});
    btnDisconnect->setText(QStringLiteral("Disconnect"));
    btnDisconnect->setToolTip(QStringLiteral("Disconnect from the mail/smtp server"));
    // Enabled only when the control reports state 4.
    btnDisconnect->setEnabled(false);

    tmrSendInfom = new QTimer(this);
    tmrSendInfom->setObjectName(QStringLiteral("tmrSendInfom"));
    // Started once the relay has accepted the order; its first tick stops it, emits orderDelivered
    // and closes the window.
    tmrSendInfom->setInterval(1000);

    // The road round a relay the customer cannot reach: the message in their own program.
    btnMailProgram = make<QPushButton>(GroupBox1, "btnMailProgram", {376, 34, 150, 25});
    btnMailProgram->setText(QStringLiteral("Use my e-mail program"));
    btnMailProgram->setToolTip(QStringLiteral("Open this message in your own e-mail program"));
    QFont plain = font(); // the window's, not the group caption's bold one
    plain.setBold(false);
    btnMailProgram->setFont(plain);
    mailProgram = new MailProgramOpener(this);

    // No default button: Enter in To or Subject must not press Connect.
    for (QPushButton *button : {btnConnect, btnSend, btnDisconnect, btnMailProgram}) {
        button->setAutoDefault(false);
        button->setDefault(false);
    }

    progressTimer = new QTimer(this);
    // Ticks every second while a Send waits, counting seconds since the status last changed.
    progressTimer->setInterval(1000);

    // Hidden fields stay in the chain; Qt's focus chain passes over invisible widgets.
    setTabOrder(Memo1, memMsgBody);
    setTabOrder(memMsgBody, edtTo);
    setTabOrder(edtTo, edtSubject);
    setTabOrder(edtSubject, edtFrom);
    setTabOrder(edtFrom, edtSMTP);
    setTabOrder(edtSMTP, btnConnect);
    setTabOrder(btnConnect, btnSend);
    setTabOrder(btnSend, btnDisconnect);
    setTabOrder(btnDisconnect, btnMailProgram);

    connect(btnConnect, &QPushButton::clicked, this, &TEmailForm::btnConnectClick);
    connect(btnSend, &QPushButton::clicked, this, &TEmailForm::btnSendClick);
    connect(btnDisconnect, &QPushButton::clicked, this, &TEmailForm::btnDisconnectClick);
    connect(SMTP1, &SmtpControl::OnStateChanged, this, &TEmailForm::SMTP1StateChanged);
    connect(SMTP1, &SmtpControl::OnVerify, this, &TEmailForm::SMTP1Verify);
    connect(SMTP1, &SmtpControl::OnDocInput, this, &TEmailForm::SMTP1DocInput);
    connect(SMTP1, &SmtpControl::OnError, this, &TEmailForm::SMTP1Error);
    connect(tmrSendInfom, &QTimer::timeout, this, &TEmailForm::tmrSendInfomTimer);
    connect(btnMailProgram, &QPushButton::clicked, this, &TEmailForm::btnMailProgramClick);
    connect(mailProgram, &MailProgramOpener::finished, this, &TEmailForm::mailProgramFinished);
    // A falling Busy during a Send is what ends that Send.
    connect(SMTP1, &SmtpControl::BusyChanged, this, &TEmailForm::busyChanged);
    connect(progressTimer, &QTimer::timeout, this, &TEmailForm::progressTick);
}

TEmailForm::~TEmailForm() = default;

void TEmailForm::setMessageBody(const QStringList &lines)
{
    // The body is editable, so any text can be set here and changed again before sending.
    memMsgBody->setPlainText(lines.join(QLatin1Char('\n')));
    acceptedBody.reset(); // a new order
    updateMailProgramButton();
}

QString TEmailForm::statusText() const
{
    return SMTPStatus->currentMessage();
}

void TEmailForm::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // A spontaneous show comes from the window system, such as restoring a minimized window;
    // FormShow runs only for shows the program requests.
    if (!event->spontaneous())
        FormShow();
}

void TEmailForm::FormShow()
{
    // The body's own face is set when the window is first shown, not while the
    // program starts.
    if (memMsgBody->font().family() != QLatin1String("Courier New")) {
        QFont bodyFont(QStringLiteral("Courier New"), 8);
        bodyFont.setBold(false);
        memMsgBody->setFont(bodyFont);
    }
    // Refilled from settings on every requested show.
    edtFrom->setText(settings_.senderAddress);
    edtSMTP->setText(settings_.relayHost);
}

void TEmailForm::btnConnectClick()
{
    // In any state other than Connected or Disconnected a connection change is under way, and the
    // click is ignored.
    const int state = SMTP1->State();
    if (state == SmtpControl::Connected) {
        SMTP1->Disconnect();
        return;
    }
    if (state != SmtpControl::Disconnected)
        return;
    SMTP1->setRemoteHost(edtSMTP->text());
    // Cleared so that only errors from this connection count.
    errorReported = false;
    SMTP1->Connect();
}

void TEmailForm::btnSendClick()
{
    // While a Send waits for the control, another would hand over the same order again.
    if (sendRunning)
        return;
    // Only an identical body is refused: a body changed in the editor after delivery counts as a
    // new order.
    if (acceptedBody && memMsgBody->toPlainText() == *acceptedBody) {
        platform::showMessage(QStringLiteral("This order has already been sent."));
        return;
    }
    if (SMTP1->State() != SmtpControl::Connected) {
        platform::showMessage(QStringLiteral("Please click the Connect button first."));
        return;
    }
    // Every per-Send flag is reset before Verify, since the control's signals may arrive while
    // Verify is still running.
    addressVerified = false;
    errorReported = false;
    documentFinished = false;
    sendEndDue = false;
    sendRunning = true;
    updateMailProgramButton();
    bodyInFlight.clear();
    setStatus(QStringLiteral("Verifying address"));
    progressTimer->start();

    // Wait for Busy to fall without spinning: the control's events, the timer and the
    // user's clicks are handled inside this loop, in the order they come. The outcome is
    // told when Busy falls (sendEnded), in whatever loop runs then.
    QEventLoop wait;
    // The loop lives on this stack frame; sendEnded quits it through this pointer.
    sendWait = &wait;
    SMTP1->Verify(edtTo->text());
    // If Verify has already returned with Busy down, no busyChanged will come, so the Send ends
    // here.
    if (sendRunning && !SMTP1->Busy())
        sendEnded();
    // exec is entered only while the Send is still running, so a Send that ended inside Verify
    // never leaves the window waiting.
    if (sendRunning)
        wait.exec();
    // Cleared once the local loop is gone, so a later sendEnded cannot quit a destroyed loop.
    sendWait = nullptr;
}

void TEmailForm::busyChanged(bool busy)
{
    // Only Busy falling during a Send counts.
    if (busy || !sendRunning)
        return;
    if (showingError)
        sendEndDue = true; // told once the customer has read the error
    else
        sendEnded();
}

void TEmailForm::sendEnded()
{
    // Cleared first: close() below goes through reject(), which would otherwise only note the
    // request again.
    sendRunning = false;
    sendEndDue = false;
    progressTimer->stop();
    closeNote.clear();
    // The status tells the state the Send ended in: a refused address leaves the window
    // connected, not "Verifying address".
    const QString text = documentFinished ? progressText : stateText(SMTP1->State());
    if (!text.isEmpty())
        setStatus(text);
    updateMailProgramButton();
    // The wait ends here, while the messages below run their own loops from within this call.
    if (sendWait)
        sendWait->quit();

    // addressVerified is set only once SMTP1Verify has handed over the body, so any Send that
    // stops before that point shows this same message.
    if (!addressVerified)
        platform::showMessage(QStringLiteral("Incorrect address format"));
    // A delivered order's confirmation is still due: its tick closes the window.
    if (tmrSendInfom->isActive())
        closeAfterSend = false;
    // exchange reads and clears the request together, so the window closes once per request.
    if (std::exchange(closeAfterSend, false))
        close();
}

void TEmailForm::reject()
{
    if (!sendRunning) {
        QDialog::reject();
        return;
    }
    // Hiding the window would give the main window back while the order is on its way,
    // and quitting there would cut it off: the close waits for the Send's outcome.
    closeAfterSend = true;
    // The note is set once; pressing Esc again changes nothing.
    if (closeNote.isEmpty()) {
        closeNote = QStringLiteral(" - the window will close when the mail server has answered");
        showStatus();
    }
}

void TEmailForm::noteProgramEnding()
{
    closeAfterSend = true;
    // Replaces any window-close note, since the program's end covers the window's close.
    closeNote = QStringLiteral(" - the program will end when the mail server has answered");
    showStatus();
}

void TEmailForm::keyPressEvent(QKeyEvent *event)
{
    // Key events reach the dialog only when the focused widget did not take them, so an editable
    // body still gets its line breaks; Enter elsewhere is swallowed.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        if (auto *button = qobject_cast<QPushButton *>(focusWidget()); button && button->isEnabled())
            button->click();
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TEmailForm::btnDisconnectClick()
{
    SMTP1->Disconnect();
}

void TEmailForm::SMTP1Verify()
{
    // The flag is set only after SendMail returns from handing the document over.
    SendMail();
    addressVerified = true;
}

void TEmailForm::SendMail()
{
    // Taken at hand-over, so edits made during the transfer do not change what counts as accepted.
    bodyInFlight = memMsgBody->toPlainText();
    SmtpHeaders &headers = SMTP1->DocInput().Headers();
    // SetHeaders refills the same control-owned headers that headers refers to, before they are
    // sent.
    SetHeaders();
    std::vector<std::string> lines;
    for (const QString &line : bodyLines())
        lines.push_back(line.toStdString());
    const QString body = QString::fromStdString(joinLines(lines));
    SMTP1->SendDocument(headers, body);
}

void TEmailForm::SetHeaders()
{
    SmtpHeaders &headers = SMTP1->DocInput().Headers();
    // Cleared first so a second Send does not add duplicate headers.
    headers.Clear();
    headers.Add(QStringLiteral("To"), edtTo->text());
    headers.Add(QStringLiteral("From"), edtFrom->text());
    headers.Add(QStringLiteral("Subject"), edtSubject->text());
    const QDate date = QDate::currentDate();
    const QTime time = QTime::currentTime();
    // The Message-Id combines the application title, the local date and time, the sender address
    // and a random part.
    const std::string id = messageIdentifier(platform::applicationTitle().toStdString(), date.year(), date.month(),
                                             date.day(), time.hour(), time.minute(), time.second(),
                                             edtFrom->text().toStdString(), randomIdentifierPart());
    headers.Add(QStringLiteral("Message-Id"), QString::fromStdString(id));
    headers.Add(QStringLiteral("Content-Type"), QStringLiteral("TEXT/PLAIN charset=US-ASCII"));
}

// "a\nb\n" gives ["a", "b"], "a\n\nb" gives ["a", "", "b"], and an empty body gives no lines at
// all.
QStringList TEmailForm::bodyLines() const
{
    const QString text = memMsgBody->toPlainText();
    if (text.isEmpty())
        return {};
    QStringList lines = text.split(QLatin1Char('\n'));
    if (text.endsWith(QLatin1Char('\n')))
        lines.removeLast(); // a final line break ends the last line; it starts no new one
    return lines;
}

void TEmailForm::SMTP1DocInput(SmtpDocInput *DocInput)
{
    const int state = DocInput->State();
    const qint64 total = DocInput->BytesTotal();
    const qint64 transferred = DocInput->BytesTransferred();
    switch (state) {
    case 1: setStatus(QStringLiteral("Initiating document transfer")); break;
    case 2: setStatus(QStringLiteral("Sending headers")); break;
    case 3:
        // The percentage uses qint64 integer division: 512 of 2048 bytes shows 25%. A total of
        // zero shows no figures.
        if (total > 0)
            setStatus(QStringLiteral("Sending data: %1 of %2 bytes (%3%)")
                          .arg(transferred)
                          .arg(total)
                          .arg(transferred * 100 / total));
        else
            setStatus(QStringLiteral("Sending ..."));
        break;
    case 5:
        progressTimer->stop();
        // sendEnded then keeps this text instead of the connection state.
        documentFinished = true;
        if (errorReported) {
            setStatus(QStringLiteral("Transfer aborted"));
        } else {
            // Recorded only when no error was reported, so an aborted transfer leaves the same
            // body sendable.
            acceptedBody = bodyInFlight;
            updateMailProgramButton();
            setStatus(
                QStringLiteral("Mail successfully sent to %1 (%2 bytes data)").arg(edtTo->text()).arg(transferred));
            tmrSendInfom->start();
        }
        break;
    default: break;
    }
    // Painted at once instead of waiting for the next paint event.
    SMTPStatus->repaint();
}

void TEmailForm::SMTP1StateChanged(int State)
{
    if (const QString text = stateText(State); !text.isEmpty())
        setStatus(text);
    // Only states 4 and 6 switch the buttons; states in between leave them as they were.
    if (State == 4) {
        btnDisconnect->setEnabled(true);
        btnConnect->setEnabled(false);
    } else if (State == 6) {
        btnDisconnect->setEnabled(false);
        btnConnect->setEnabled(true);
    }
    edtSMTP->setEnabled(State != 4);
    edtFrom->setEnabled(State != 4);
}

void TEmailForm::SMTP1Error(SmtpErrorEvent *error)
{
    errorReported = true;
    progressTimer->stop();
    // The control is told not to show its own box, since this slot shows one.
    error->CancelDisplay = true;
    // An error during Send closes the window once Send has told its own outcome.
    const bool duringSend = sendRunning;
    if (duringSend)
        closeAfterSend = true;
    showingError = true;
    // For example "Source (HelpFile:12): 5 - Description".
    platform::showMessage(QStringLiteral("%1 (%2:%3): %4 - %5")
                              .arg(error->Source, error->HelpFile, QString::number(error->HelpContext),
                                   QString::number(error->Scode), error->Description));
    showingError = false;
    // If Busy fell while the box was open, the Send ends now, and closeAfterSend closes the
    // window; an error outside a Send closes the window at once.
    if (sendEndDue)
        sendEnded();
    else if (!duringSend)
        close();
}

void TEmailForm::tmrSendInfomTimer()
{
    // Stopped first, so the confirmation and the close happen once.
    tmrSendInfom->stop();
    emit orderDelivered();
    // A Send still ending (a Disconnect's QUIT, say) closes the window when it returns.
    if (sendRunning)
        closeAfterSend = true;
    else
        close();
}

void TEmailForm::btnMailProgramClick()
{
    const QUrl url = mailtoUrl(edtTo->text(), edtSubject->text(), bodyLines());
    // The limit applies to the percent-encoded URL, the form handed over to the mail program.
    if (url.toEncoded().size() > MaxMailtoUrlBytes) {
        platform::showMessage(
            QStringLiteral("This message is too long to hand to your e-mail program. Please copy the fields \"To\", "
                           "\"Subject\" and \"Message Body\" into your e-mail program by hand."));
        return;
    }
    mailProgram->open(url);
    // Called after open, so the button stays disabled while the opener reports it is opening.
    updateMailProgramButton();
}

void TEmailForm::mailProgramFinished(bool opened)
{
    // Re-enabled whether or not a program opened.
    updateMailProgramButton();
    if (!opened)
        platform::showMessage(
            QStringLiteral("No e-mail program could be opened for this message. Please copy the fields \"To\", "
                           "\"Subject\" and \"Message Body\" into your e-mail program by hand."));
}

void TEmailForm::updateMailProgramButton()
{
    // An order on its way or accepted by the relay is not to be sent a second way too.
    btnMailProgram->setEnabled(!sendRunning && !acceptedBody && !mailProgram->isOpening());
}

void TEmailForm::setStatus(const QString &text)
{
    progressText = text;
    // A new status restarts the waiting count.
    progressSeconds = 0;
    showStatus();
}

void TEmailForm::progressTick()
{
    ++progressSeconds;
    showStatus();
}

void TEmailForm::showStatus()
{
    const QString waited = progressSeconds > 0
                               ? QStringLiteral(" - waiting for the mail server (%1 s)").arg(progressSeconds)
                               : QString();
    // For example "Verifying address - waiting for the mail server (3 s) - the window will close
    // when the mail server has answered".
    SMTPStatus->showMessage(progressText + waited + closeNote);
}
