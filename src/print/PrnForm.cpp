#include "print/PrnForm.h"

#include "platform/Application.h"
#include "platform/FormFont.h"
#include "platform/Glyph.h"
#include "platform/WheelFocus.h"
#include "print/RecordedPage.h"

#include <QComboBox>
#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPrinter>
#include <QScreen>
#include <QScrollArea>
#include <QShowEvent>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWindow>

#include <array>
#include <stdexcept>
#include <utility>

#include "../../resources/glyphs/printer_glyph.xpm"

namespace {

constexpr std::array<double, 6> ScaleFactors = {0.1, 0.2, 0.25, 0.5, 0.75, 1.0};
constexpr int OpeningScaleIndex = 3;
// The window's size with its frame, at 96 pixels per inch.
constexpr QSize OuterSize(640, 450);

// Whether the window system reports a frame. While a window manager reparents the window,
// the frame can be read half-made, with negative margins: no frame yet.
bool hasFrame(const QMargins &margins)
{
    return !margins.isNull() && margins.left() >= 0 && margins.top() >= 0 && margins.right() >= 0
           && margins.bottom() >= 0;
}

}

TPrnFrm::TPrnFrm(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("PrnFrm"));
    setWindowTitle(QStringLiteral("Print Preview"));
    resize(OuterSize); // until the frame is known: see fitOuterSize
    setFont(platform::formFont(QStringLiteral("MS Sans Serif"), 8));
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    setPalette(white);

    // Behind the scroll box, holding no picture.
    Image2 = new QLabel(this);
    Image2->setObjectName(QStringLiteral("Image2"));
    Image2->setGeometry(8, 120, 41, 41);

    auto *panel = new QFrame(this);
    panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    panel->setFixedHeight(30);
    Panel1 = panel;
    Panel1->setObjectName(QStringLiteral("Panel1"));

    lbl_scale = new QLabel(QStringLiteral("Scale:"), Panel1);
    lbl_scale->setObjectName(QStringLiteral("lbl_scale"));
    lbl_scale->setGeometry(40, 8, 30, 13);
    lbl_scale->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    Cb1 = new QComboBox(Panel1);
    Cb1->setObjectName(QStringLiteral("Cb1"));
    Cb1->setGeometry(80, 4, 89, 21);
    Cb1->addItems({QStringLiteral("10%"), QStringLiteral("20%"), QStringLiteral("25%"), QStringLiteral("50%"),
                   QStringLiteral("75%"), QStringLiteral("100%")});
    Cb1->setToolTip(QStringLiteral("View scalling"));
    platform::wheelOnlyWithFocus(Cb1);
    lbl_scale->setBuddy(Cb1);
    connect(Cb1, &QComboBox::activated, this, &TPrnFrm::Cb1Click);

    btnPrint = new QToolButton(Panel1);
    btnPrint->setObjectName(QStringLiteral("btnPrint"));
    btnPrint->setGeometry(256, 2, 81, 25);
    btnPrint->setText(QStringLiteral("Print"));
    btnPrint->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    btnPrint->setIcon(platform::glyphIcon(QImage(printer_glyph)));
    btnPrint->setToolTip(QStringLiteral("First page"));
    btnPrint->setFocusPolicy(Qt::NoFocus);
    btnPrint->setAutoRaise(true);
    QFont bold = btnPrint->font();
    bold.setBold(true);
    btnPrint->setFont(bold);
    connect(btnPrint, &QToolButton::clicked, this, &TPrnFrm::btnPrintClick);

    ScrollBox1 = new QScrollArea(this);
    ScrollBox1->setObjectName(QStringLiteral("ScrollBox1"));
    ScrollBox1->setBackgroundRole(QPalette::Button);
    Image1 = new QLabel;
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    ScrollBox1->setWidget(Image1);
    ScrollBox1->setWidgetResizable(false);
    // The page takes the focus, so that the arrow keys scroll it; a screen reader
    // names it after the window.
    ScrollBox1->setAccessibleName(windowTitle());

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(Panel1);
    layout->addWidget(ScrollBox1);
}

double TPrnFrm::scaleFactor(int index)
{
    if (index < 0 || index >= static_cast<int>(ScaleFactors.size()))
        return ScaleFactors[OpeningScaleIndex];
    return ScaleFactors[static_cast<std::size_t>(index)];
}

void TPrnFrm::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (event->spontaneous())
        return;
    if (!outerSizeFitted_) {
        outerSizeFitted_ = true;
        // Until the frame is known, the window's own events are watched for it.
        if (!fitOuterSize() && windowHandle())
            windowHandle()->installEventFilter(this);
    }
    FormShow();
}

bool TPrnFrm::eventFilter(QObject *watched, QEvent *event)
{
    // A window manager may frame the window only once it is up, without moving or
    // resizing it: the window system's next expose, move or resize after that tells. The
    // size is fitted again, once, when the frame is known.
    if (watched == windowHandle()) {
        switch (event->type()) {
        case QEvent::Expose:
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::WindowStateChange:
            if (hasFrame(windowHandle()->frameMargins())) {
                windowHandle()->removeEventFilter(this);
                fitOuterSize();
            }
            break;
        default: break;
        }
    }
    return QDialog::eventFilter(watched, event);
}

bool TPrnFrm::fitOuterSize()
{
    // The size is the outer one, frame included, and the window is centred on the screen.
    QMargins frame = windowHandle() ? windowHandle()->frameMargins() : QMargins();
    if (!hasFrame(frame))
        frame = QMargins();
    resize(OuterSize.shrunkBy(frame));
    if (const QScreen *display = screen())
        move(display->availableGeometry().center() - QRect(QPoint(), OuterSize).center());
    return hasFrame(frame);
}

void TPrnFrm::FormShow()
{
    Cb1->setCurrentIndex(OpeningScaleIndex);
    DrawPreview();
}

void TPrnFrm::Cb1Click()
{
    DrawPreview();
}

void TPrnFrm::DrawPreview()
{
    if (PageMetafile == nullptr || Printer == nullptr || Printer->logicalDpiY() <= 0)
        return;
    const double ratio = static_cast<double>(logicalDpiY()) / Printer->logicalDpiY();
    const double scale = ratio * scaleFactor(Cb1->currentIndex());
    const int pw = static_cast<int>(Printer->width() * scale);
    const int ph = static_cast<int>(Printer->height() * scale);

    Image1->setPixmap(Image2->pixmap());
    Image1->resize(pw, ph);
    if (pw <= 0 || ph <= 0)
        return;

    // On a scaled screen the image holds a device pixel for each screen pixel, so the
    // page is replayed as sharp as at 1x rather than stretched afterwards.
    const qreal pixelRatio = devicePixelRatioF();
    QImage image(qRound(pw * pixelRatio), qRound(ph * pixelRatio), QImage::Format_RGB32);
    image.setDevicePixelRatio(pixelRatio);
    image.fill(Qt::white);
    PageMetafile->setWidth(pw);
    PageMetafile->setHeight(ph);
    {
        QPainter painter(&image);
        PageMetafile->draw(painter, QPoint(0, 0));
    }
    Image1->setPixmap(QPixmap::fromImage(std::move(image)));
}

void TPrnFrm::btnPrintClick()
{
    // A failed job is reported; the preview stays open to try again.
    try {
        printPage();
    } catch (...) {
        platform::reportCurrentException();
    }
}

void TPrnFrm::printPage()
{
    if (PageMetafile == nullptr || Printer == nullptr)
        throw std::runtime_error("There is no page to print.");
    const int pw = Printer->width();
    const int ph = Printer->height();

    QPainter painter;
    if (!painter.begin(Printer))
        throw std::runtime_error(
            "The print job could not be started on "
            + (Printer->outputFileName().isEmpty() ? Printer->printerName() : Printer->outputFileName()).toStdString()
            + ".");
    PageMetafile->setWidth(pw);
    PageMetafile->setHeight(ph);
    PageMetafile->draw(painter, QPoint(0, 0));
    if (!painter.end())
        throw std::runtime_error("The print job could not be finished.");
}
