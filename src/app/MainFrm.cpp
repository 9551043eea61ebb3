/*
 * Builds the registration window by hand at fixed pixel positions and keeps the whole order in its
 * controls. Each non-spontaneous show resets the fields, refills the agent list from the catalogue
 * and starts the quantity timer. Edits to either quantity arm that timer; its tick stops it,
 * reprices through computePriceCaptions and, on the first tick only, opens the instruction dialog.
 * The Print and E-mail buttons first run any price computation still due, then the matching order
 * checks, and only when these pass hand over to printRoad or emailRoad.
 */
#include "app/MainFrm.h"

#include "app/Catalogue.h"
#include "app/ControlText.h"
#include "app/OrderChecks.h"
#include "app/PriceComputation.h"
#include "mail/EMailFrm.h"
#include "mail/InstrcFrm.h"
#include "platform/FormFont.h"
#include "platform/Glyph.h"
#include "platform/GroupCaption.h"
#include "platform/Help.h"
#include "platform/MessageBox.h"
#include "platform/SpinEdit.h"
#include "platform/WheelFocus.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QFrame>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QTimer>

#include <limits>

#include "../../resources/glyphs/envelope_glyph.xpm"
#include "../../resources/glyphs/help_glyph.xpm"
#include "../../resources/glyphs/printer_glyph.xpm"
#include "../../resources/logo.xpm"

namespace {

// FormShow joins these as the program folder's path, the file name, '>' and the window name.
constexpr const char *HelpFileName = "Regthlp.hlp";
constexpr const char *HelpWindowName = "general";

// adjustSize fits the label to its caption; labels created empty are resized again once
// ComputePrice gives them text.
QLabel *makeLabel(const QString &caption, int x, int y, QWidget *parent)
{
    auto *label = new QLabel(caption, parent);
    label->move(x, y);
    label->adjustSize();
    return label;
}

// Edits take whatever the customer types or pastes; nothing is cut off.
QLineEdit *makeEdit(const QRect &geometry, QWidget *parent)
{
    auto *edit = new QLineEdit(parent);
    edit->setGeometry(geometry);
    // QLineEdit otherwise limits text to 32767 characters.
    edit->setMaxLength(std::numeric_limits<int>::max());
    return edit;
}

// Long lines run on past the right edge, as typed; the caret carries the view along.
// Tab moves to the next field, so no tab character ever reaches the order.
QPlainTextEdit *makeMemo(const QRect &geometry, QWidget *parent)
{
    auto *memo = new QPlainTextEdit(parent);
    memo->setGeometry(geometry);
    memo->setLineWrapMode(QPlainTextEdit::NoWrap);
    // The vertical bar is always shown and no horizontal bar is shown, so the memo's layout stays
    // the same whatever its text.
    memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    memo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    memo->setTabChangesFocus(true);
    return memo;
}

// Every quantity spin runs from 1 to the given maximum and starts at 1; the wheel changes it only
// when it has focus, so scrolling over the form leaves quantities alone.
platform::SpinEdit *makeSpin(const QRect &geometry, int maximum, QWidget *parent)
{
    auto *spin = new platform::SpinEdit(parent);
    spin->setGeometry(geometry);
    spin->setRange(1, maximum);
    spin->setValue(1);
    platform::wheelOnlyWithFocus(spin);
    return spin;
}

QFrame *makeBevel(const QRect &geometry, QWidget *parent)
{
    auto *bevel = new QFrame(parent);
    bevel->setFrameShape(QFrame::VLine);
    bevel->setFrameShadow(QFrame::Sunken);
    bevel->setGeometry(geometry);
    return bevel;
}

QPushButton *makeButton(const QString &caption, const QString &hint, const char *const *glyph, const QRect &geometry,
                        QWidget *parent)
{
    // The glyph is an XPM array read into a QImage and turned into the icon by
    // platform::glyphIcon.
    auto *button = new QPushButton(platform::glyphIcon(QImage(glyph)), caption, parent);
    button->setGeometry(geometry);
    // Enter presses the button that has the focus, as Space does.
    button->setAutoDefault(true);
    button->setIconSize(QSize(16, 16));
    button->setToolTip(hint);
    return button;
}

QComboBox *makeList(const QRect &geometry, QWidget *parent)
{
    auto *list = new QComboBox(parent);
    list->setGeometry(geometry);
    platform::wheelOnlyWithFocus(list);
    return list;
}

QGroupBox *makeGroup(const QString &caption, const QRect &geometry, QWidget *parent)
{
    auto *group = new QGroupBox(caption, parent);
    group->setGeometry(geometry);
    return group;
}

}

// The hints list a title bar, system menu, minimize and close button but no maximize button, which
// suits the fixed size set below.
TMainForm::TMainForm(QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                          | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("MainForm"));
    setWindowTitle(platform::applicationTitle());
    setFont(platform::formFont(QStringLiteral("MS Sans Serif"), 8));
    // All controls are placed at absolute positions within this size.
    setFixedSize(632, 423);

    // The builders create every control that the tab order, help context and timer code below
    // refer to, so they run first.
    buildCustomerFields();
    buildAgentGroup();
    buildQuantityGroup();
    buildPaymentGroup();
    buildButtons();

    // The logo is loaded but kept hidden.
    Image1 = new QLabel(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setPixmap(QPixmap::fromImage(QImage(agent_logo)));
    Image1->setGeometry(516, 0, 81, 105);
    Image1->hide();

    TmrQtyChange = new QTimer(this);
    TmrQtyChange->setObjectName(QStringLiteral("TmrQtyChange"));
    // QuantityDelayMs, 50 ms: the quiet time after a quantity edit before the price is recomputed.
    TmrQtyChange->setInterval(QuantityDelayMs);
    TmrQtyChange->setTimerType(Qt::PreciseTimer);
    connect(TmrQtyChange, &QTimer::timeout, this, &TMainForm::TmrQtyChangeTimer);

    // Focus runs through the customer fields, the agent group, the quantities, the comments, the
    // payment fields and then the three buttons.
    setTabOrder(edtName, edtCompany);
    setTabOrder(edtCompany, edtAddress);
    setTabOrder(edtAddress, edtPhone);
    setTabOrder(edtPhone, edtFax);
    setTabOrder(edtFax, edtEMail);
    setTabOrder(edtEMail, cmbAgent);
    setTabOrder(cmbAgent, edtAgentAddr);
    setTabOrder(edtAgentAddr, edtLicenseNo);
    setTabOrder(edtLicenseNo, edtCopyNo);
    setTabOrder(edtCopyNo, edtComments);
    setTabOrder(edtComments, cmbCardType);
    setTabOrder(cmbCardType, edtCardName);
    setTabOrder(edtCardName, edtCardNo);
    setTabOrder(edtCardNo, edtCardExpDt);
    setTabOrder(edtCardExpDt, btnPrint);
    setTabOrder(btnPrint, btnEmail);
    setTabOrder(btnEmail, btnHelp);

    platform::setHelpContext(this, HelpContext);
    // A date is set at once for the print road; btnEmailClick refreshes it before each send.
    OrderDateText = todayText();
    // screen() can be null, in which case the window keeps its default position; otherwise its
    // centre is placed on the centre of the available area.
    if (const QScreen *display = screen())
        move(display->availableGeometry().center() - rect().center());
}

TMainForm::~TMainForm()
{
    // The quantity boxes report their text when QWidget's destructor hides them, by which
    // time this is no longer a TMainForm.
    disconnect(edtLicenseNo, nullptr, this, nullptr);
    disconnect(edtCopyNo, nullptr, this, nullptr);
}

void TMainForm::buildCustomerFields()
{
    lblName = makeLabel(QStringLiteral("Name"), 8, 8, this);
    edtName = makeEdit({8, 24, 297, 21}, this);
    lblCompany = makeLabel(QStringLiteral("Company"), 328, 8, this);
    // This label marks the company field as mandatory; its text also becomes the field's
    // accessible description below.
    Label2 = makeLabel(QStringLiteral("(Mandatory, this field must be filled)"), 392, 8, this);
    edtCompany = makeEdit({328, 24, 297, 21}, this);
    lblAddress = makeLabel(QStringLiteral("Address"), 11, 48, this);
    edtAddress = makeMemo({8, 64, 297, 62}, this);
    lblPhone = makeLabel(QStringLiteral("Telephone"), 328, 48, this);
    edtPhone = makeEdit({328, 64, 137, 21}, this);
    lblFax = makeLabel(QStringLiteral("Facsimile"), 488, 48, this);
    edtFax = makeEdit({488, 64, 137, 21}, this);
    lblEMail = makeLabel(QStringLiteral("E-mail"), 328, 88, this);
    edtEMail = makeEdit({328, 104, 297, 21}, this);

    lblComments = makeLabel(QStringLiteral("How did you hear about us, Suggestions/Comments/Bugs?"), 320, 232, this);
    edtComments = makeMemo({320, 248, 305, 65}, this);

    lblName->setObjectName(QStringLiteral("lblName"));
    edtName->setObjectName(QStringLiteral("edtName"));
    lblCompany->setObjectName(QStringLiteral("lblCompany"));
    Label2->setObjectName(QStringLiteral("Label2"));
    edtCompany->setObjectName(QStringLiteral("edtCompany"));
    lblAddress->setObjectName(QStringLiteral("lblAddress"));
    edtAddress->setObjectName(QStringLiteral("edtAddress"));
    lblPhone->setObjectName(QStringLiteral("lblPhone"));
    edtPhone->setObjectName(QStringLiteral("edtPhone"));
    lblFax->setObjectName(QStringLiteral("lblFax"));
    edtFax->setObjectName(QStringLiteral("edtFax"));
    lblEMail->setObjectName(QStringLiteral("lblEMail"));
    edtEMail->setObjectName(QStringLiteral("edtEMail"));
    lblComments->setObjectName(QStringLiteral("lblComments"));
    edtComments->setObjectName(QStringLiteral("edtComments"));

    // A screen reader names each field after the label beside it.
    lblName->setBuddy(edtName);
    lblCompany->setBuddy(edtCompany);
    edtCompany->setAccessibleDescription(Label2->text());
    lblAddress->setBuddy(edtAddress);
    lblPhone->setBuddy(edtPhone);
    lblFax->setBuddy(edtFax);
    lblEMail->setBuddy(edtEMail);
    lblComments->setBuddy(edtComments);
}

void TMainForm::buildAgentGroup()
{
    GroupBox1 = makeGroup(QStringLiteral("Select an Agent"), {8, 132, 617, 93}, this);
    lblAgent = makeLabel(QStringLiteral("Agent"), 8, 24, GroupBox1);
    cmbAgent = makeList({8, 40, 193, 21}, GroupBox1);
    lblContact = makeLabel(QStringLiteral("Contact Info."), 216, 8, GroupBox1);
    edtAgentAddr = makeMemo({216, 24, 393, 65}, GroupBox1);
    // The contact memo is only for reading; giving its base the window colour shows that it takes
    // no typing.
    edtAgentAddr->setReadOnly(true);
    QPalette menuColour = edtAgentAddr->palette();
    menuColour.setColor(QPalette::Base, menuColour.color(QPalette::Window));
    edtAgentAddr->setPalette(menuColour);
    platform::boldCaptionOnFrameLine(GroupBox1);
    lblContact->resize(65, 13);

    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    lblAgent->setObjectName(QStringLiteral("lblAgent"));
    cmbAgent->setObjectName(QStringLiteral("cmbAgent"));
    lblContact->setObjectName(QStringLiteral("lblContact"));
    edtAgentAddr->setObjectName(QStringLiteral("edtAgentAddr"));
    lblAgent->setBuddy(cmbAgent);
    lblContact->setBuddy(edtAgentAddr);
    // activated fires only on the customer's choice, not on setCurrentIndex, so FormShow calls
    // cmbAgentChange itself after filling the list.
    connect(cmbAgent, &QComboBox::activated, this, &TMainForm::cmbAgentChange);
}

void TMainForm::buildQuantityGroup()
{
    GroupBox2 = makeGroup(QStringLiteral("Specify Quantity"), {8, 230, 305, 81}, this);
    lblLicenseNo = makeLabel(QStringLiteral("No of Users"), 8, 16, GroupBox2);
    // Up to 99 users can be entered, more than the catalogue's 20 priced counts, which
    // catalogue::priceForUsers clamps.
    edtLicenseNo = makeSpin({8, 32, 65, 22}, 99, GroupBox2);
    lblPriceEach = makeLabel(QString(), 8, 56, GroupBox2);
    Bevel2 = makeBevel({106, 16, 2, 57}, GroupBox2);
    lblCopyNoTxt = makeLabel(QStringLiteral("No of Copies"), 112, 16, GroupBox2);
    edtCopyNo = makeSpin({112, 32, 65, 22}, 9999, GroupBox2);
    // This caption is compared with the new one in ComputePrice to tell when the order moves away
    // from a single copy.
    lblCopyNo = makeLabel(QString::fromLatin1(SingleCopyCaption), 112, 56, GroupBox2);
    Bevel1 = makeBevel({202, 16, 2, 57}, GroupBox2);
    lblTotalTxt = makeLabel(QStringLiteral("Total Amount"), 208, 24, GroupBox2);
    lblTotal = makeLabel(QString(), 208, 56, GroupBox2);
    platform::boldCaptionOnFrameLine(GroupBox2);
    // The form's own font in bold, for the total and its heading only.
    QFont bold = font();
    bold.setBold(true);
    lblTotalTxt->setFont(bold);
    lblTotalTxt->adjustSize();
    lblTotal->setFont(bold);

    GroupBox2->setObjectName(QStringLiteral("GroupBox2"));
    lblLicenseNo->setObjectName(QStringLiteral("lblLicenseNo"));
    edtLicenseNo->setObjectName(QStringLiteral("edtLicenseNo"));
    lblPriceEach->setObjectName(QStringLiteral("lblPriceEach"));
    Bevel2->setObjectName(QStringLiteral("Bevel2"));
    lblCopyNoTxt->setObjectName(QStringLiteral("lblCopyNoTxt"));
    edtCopyNo->setObjectName(QStringLiteral("edtCopyNo"));
    lblCopyNo->setObjectName(QStringLiteral("lblCopyNo"));
    Bevel1->setObjectName(QStringLiteral("Bevel1"));
    lblTotalTxt->setObjectName(QStringLiteral("lblTotalTxt"));
    lblTotal->setObjectName(QStringLiteral("lblTotal"));
    lblLicenseNo->setBuddy(edtLicenseNo);
    lblCopyNoTxt->setBuddy(edtCopyNo);
    // Both spins report their text as typed, not only on committed values, and both share one
    // handler path through edtLicenseNoChange.
    connect(edtLicenseNo, &platform::SpinEdit::typedTextChanged, this, &TMainForm::edtLicenseNoChange);
    connect(edtCopyNo, &platform::SpinEdit::typedTextChanged, this, &TMainForm::edtCopyNoChange);
}

void TMainForm::buildPaymentGroup()
{
    GroupBox3 = makeGroup(QStringLiteral("Payment"), {8, 314, 513, 103}, this);
    lblCardType = makeLabel(QStringLiteral("Type"), 8, 16, GroupBox3);
    cmbCardType = makeList({8, 32, 241, 21}, GroupBox3);
    lblCardName = makeLabel(QStringLiteral("Name on Card"), 264, 16, GroupBox3);
    edtCardName = makeEdit({264, 32, 241, 21}, GroupBox3);
    lblCardNo = makeLabel(QStringLiteral("Credit Card No"), 8, 56, GroupBox3);
    edtCardNo = makeEdit({8, 72, 241, 21}, GroupBox3);
    lblCardExpDt = makeLabel(QStringLiteral("Expiration Date"), 264, 56, GroupBox3);
    edtCardExpDt = makeEdit({264, 72, 105, 21}, GroupBox3);
    Label1 = makeLabel(QStringLiteral("(MM/YY)"), 376, 72, GroupBox3);
    platform::boldCaptionOnFrameLine(GroupBox3);

    GroupBox3->setObjectName(QStringLiteral("GroupBox3"));
    lblCardType->setObjectName(QStringLiteral("lblCardType"));
    cmbCardType->setObjectName(QStringLiteral("cmbCardType"));
    lblCardName->setObjectName(QStringLiteral("lblCardName"));
    edtCardName->setObjectName(QStringLiteral("edtCardName"));
    lblCardNo->setObjectName(QStringLiteral("lblCardNo"));
    edtCardNo->setObjectName(QStringLiteral("edtCardNo"));
    lblCardExpDt->setObjectName(QStringLiteral("lblCardExpDt"));
    edtCardExpDt->setObjectName(QStringLiteral("edtCardExpDt"));
    Label1->setObjectName(QStringLiteral("Label1"));
    lblCardType->setBuddy(cmbCardType);
    lblCardName->setBuddy(edtCardName);
    lblCardNo->setBuddy(edtCardNo);
    lblCardExpDt->setBuddy(edtCardExpDt);
    edtCardExpDt->setAccessibleDescription(Label1->text());
    // As with the agent list, programmatic selection does not fire this, so cmbAgentChange calls
    // cmbCardTypeChange directly.
    connect(cmbCardType, &QComboBox::activated, this, &TMainForm::cmbCardTypeChange);
}

void TMainForm::buildButtons()
{
    btnPrint = makeButton(QStringLiteral("Print/Fax"), QStringLiteral("Print to printer"), printer_glyph,
                          {544, 328, 81, 25}, this);
    btnEmail = makeButton(QStringLiteral("E-mail"), QStringLiteral("Send registration form by E-mail"), envelope_glyph,
                          {544, 360, 81, 25}, this);
    btnHelp = makeButton(QStringLiteral("Help"), QStringLiteral("Need Help?"), help_glyph, {544, 392, 81, 25}, this);

    btnPrint->setObjectName(QStringLiteral("btnPrint"));
    btnEmail->setObjectName(QStringLiteral("btnEmail"));
    btnHelp->setObjectName(QStringLiteral("btnHelp"));
    connect(btnPrint, &QPushButton::clicked, this, &TMainForm::btnPrintClick);
    connect(btnEmail, &QPushButton::clicked, this, &TMainForm::btnEmailClick);
    connect(btnHelp, &QPushButton::clicked, this, &TMainForm::btnHelpClick);
}

void TMainForm::setPeers(TPrnFrm *preview, TEmailForm *email, TInstructionForm *instruction)
{
    // Plain pointers stay null until this is called; closeEvent and the button handlers check them
    // before use.
    PrnFrm = preview;
    EmailForm = email;
    InstructionForm = instruction;
}

// Day 5 of month 3 in an English locale gives "5-Mar-" followed by the year's digits.
QString TMainForm::dateText(QDate date, const QLocale &locale)
{
    // "d-mmm-yyyy": the day and year in plain digits, which locales with digits of
    // their own would otherwise change; only the month's name is the customer's.
    return QString::number(date.day()) + QLatin1Char('-') + locale.monthName(date.month(), QLocale::ShortFormat)
           + QLatin1Char('-') + QString::number(date.year());
}

// The date comes from currentDate, so a test can fix the day while the month name still follows
// the system locale.
QString TMainForm::todayText() const
{
    return dateText(currentDate(), QLocale::system());
}

void TMainForm::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // A window restored from the task bar is shown again by the system, not reset.
    if (!event->spontaneous())
        FormShow();
}

// EmailForm may be null before setPeers, in which case the close always goes ahead.
void TMainForm::closeEvent(QCloseEvent *event)
{
    // A close that reaches the window while an order is on its way (the program asked to
    // quit) leaves it open: the program ends once the Send has told its outcome.
    if (EmailForm && EmailForm->sendInProgress())
        event->ignore();
    else
        QWidget::closeEvent(event);
    // Reached after either branch, so listeners hear of a refused close as well as an accepted
    // one.
    Q_EMIT closed();
}

// Resets the whole order; also called on each non-spontaneous show, so reopening the window starts
// a fresh form.
void TMainForm::FormShow()
{
    QString folder = QCoreApplication::applicationDirPath();
    // The folder may already end in a slash; adding one only when missing avoids a doubled
    // separator, e.g. "/opt/app" becomes "/opt/app/Regthlp.hlp>general".
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    platform::setHelpFile(folder + QLatin1String(HelpFileName) + QLatin1Char('>') + QLatin1String(HelpWindowName));

    edtName->clear();
    edtCompany->clear();
    edtPhone->clear();
    edtAddress->clear();
    edtFax->clear();
    edtEMail->clear();

    // The list is refilled from the catalogue each time, so a repeat show does not duplicate
    // agents.
    cmbAgent->clear();
    for (std::size_t i = 0; i < catalogue::agentCount(); ++i)
        cmbAgent->addItem(fromBytes(catalogue::agent(i).Label));
    cmbAgent->setCurrentIndex(0);
    // Called directly because setCurrentIndex does not fire activated; this fills the contact memo
    // and payment list for the first agent.
    cmbAgentChange();

    edtCopyNo->setValue(1);
    edtLicenseNo->setValue(1);

    edtCardName->clear();
    edtCardNo->clear();
    edtCardExpDt->clear();
    edtComments->clear();

    // Started in any case, so a price is computed shortly after the window appears whether or not
    // the resets above changed a quantity.
    TmrQtyChange->start();
}

void TMainForm::cmbAgentChange()
{
    // The index is -1 while the list is empty; nothing is filled then.
    const int index = cmbAgent->currentIndex();
    if (index < 0)
        return;
    const catalogue::AgentRecord &agent = catalogue::agent(static_cast<std::size_t>(index));

    // Contact lines and card types both come from the same agent record, so switching agent
    // replaces the memo and the payment list together.
    edtAgentAddr->clear();
    for (const std::string_view line : catalogue::contactLines(agent))
        edtAgentAddr->appendPlainText(fromBytes(line));

    cmbCardType->clear();
    // The bank check entry always sits at index 0, ahead of the agent's cards.
    cmbCardType->addItem(fromBytes(catalogue::BankCheckPayment));
    for (const std::string_view cardType : catalogue::cardTypes(agent))
        cmbCardType->addItem(fromBytes(cardType));
    // Selecting the bank check again means every agent change disables the card fields until a
    // card is chosen.
    cmbCardType->setCurrentIndex(0);
    cmbCardTypeChange();
}

void TMainForm::cmbCardTypeChange()
{
    const int index = cmbCardType->currentIndex();
    if (index < 0)
        return;
    // Index 0 is the bank check payment; any card, from index 1 on, enables the card fields and
    // their labels.
    const bool byCard = index > 0;
    for (QWidget *cardField :
         {static_cast<QWidget *>(edtCardName), static_cast<QWidget *>(edtCardNo), static_cast<QWidget *>(edtCardExpDt),
          static_cast<QWidget *>(lblCardName), static_cast<QWidget *>(lblCardNo), static_cast<QWidget *>(lblCardExpDt)})
        cardField->setEnabled(byCard);
}

void TMainForm::edtLicenseNoChange()
{
    // Arming an armed timer keeps its interval: a burst of changes gives one tick.
    if (!TmrQtyChange->isActive())
        TmrQtyChange->start();
}

// Either quantity changing has the same effect: one delayed reprice.
void TMainForm::edtCopyNoChange()
{
    edtLicenseNoChange();
}

void TMainForm::TmrQtyChangeTimer()
{
    // Stopping first makes the timer act once per burst of edits, and lets settlePrice tell by
    // isActive whether a reprice is still due.
    TmrQtyChange->stop();
    ComputePrice();
    // InstructionPending starts true and is cleared below, so the modal instruction dialog opens
    // on the first tick only, after the first price is on screen.
    if (InstructionPending && InstructionForm)
        InstructionForm->exec();
    InstructionPending = false;
}

void TMainForm::ComputePrice()
{
    // What the fields hold, even outside their limits while the customer is typing.
    const PriceCaptions captions = computePriceCaptions(edtLicenseNo->typedValue(), edtCopyNo->typedValue());

    // Each caption label is resized after its text changes, because makeLabel sized it for its
    // earlier text.
    lblPriceEach->setText(fromBytes(captions.priceEach));
    lblPriceEach->adjustSize();
    // The check reads the old caption before it is overwritten just after, so the volume discount
    // notice appears once, when the order moves away from a single copy.
    if (leavesSingleCopy(toBytes(lblCopyNo->text()), captions.copies))
        platform::showMessage(fromBytes(volumeDiscountMessage()));
    lblCopyNo->setText(fromBytes(captions.copies));
    lblCopyNo->adjustSize();
    // Kept apart from the label so emailRoad sends the number itself rather than its caption.
    OrderTotal = captions.orderTotal;
    lblTotal->setText(fromBytes(captions.total));
    lblTotal->adjustSize();
    // Emitted only after every caption and OrderTotal are written.
    Q_EMIT priceComputed();
}

// Gathers only the fields the order checks look at; paymentIndex 0 means bank check, so card
// fields can be judged against it.
OrderCheckInput TMainForm::checkInput() const
{
    OrderCheckInput input;
    input.company = toBytes(edtCompany->text());
    input.phone = toBytes(edtPhone->text());
    input.fax = toBytes(edtFax->text());
    input.email = toBytes(edtEMail->text());
    input.paymentIndex = cmbCardType->currentIndex();
    input.cardName = toBytes(edtCardName->text());
    input.cardNo = toBytes(edtCardNo->text());
    input.cardExpiry = toBytes(edtCardExpDt->text());
    return input;
}

void TMainForm::settlePrice()
{
    // Leaving a quantity field for the button may just have brought it within its limits:
    // the order goes out with the price of the quantities it carries, not the one before.
    if (TmrQtyChange->isActive())
        TmrQtyChangeTimer();
}

void TMainForm::btnPrintClick()
{
    settlePrice();
    // A message means the check failed: it is shown and nothing is printed.
    if (const std::optional<std::string> message = checkForPrint(checkInput())) {
        platform::showMessage(fromBytes(*message));
        return;
    }
    printRoad();
}

void TMainForm::btnEmailClick()
{
    settlePrice();
    // The date and stamp are taken at the click, before the checks, so a failed check also
    // refreshes them.
    OrderDateText = todayText();
    // Seconds from std::time, later cut to 32 bits in emailRoad.
    OrderStamp = std::time(nullptr);
    if (const std::optional<std::string> message = checkForEmail(checkInput())) {
        platform::showMessage(fromBytes(*message));
        return;
    }
    emailRoad();
}

void TMainForm::btnHelpClick()
{
    platform::showHelpContents();
}
