// Times the printed page against baselines measured in the same run:
//   compose + preview at 100%   vs  the same page drawn straight into a QImage
//   preview at each scale       vs  the same baseline
//   printing one page to PDF    vs  QTextDocument::print of a page of similar text
//   a page of bad input (megabyte values, thousands of comment lines), composed and printed
// PRINT_BENCH_PARTS=1 also shows where the time of recording and replay goes.
#include "print/PageComposition.h"
#include "print/PainterCanvas.h"
#include "print/PrnForm.h"
#include "print/RecordedPage.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QPrinter>
#include <QTemporaryDir>
#include <QTextDocument>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <utility>
#include <vector>

namespace {

PageContent normalOrder()
{
    PageContent c;
    c.orderDate = "12-Dec-2026";
    // The logo is a solid-colour 81×105 image, so the page also draws a picture.
    c.logo = QImage(81, 105, QImage::Format_RGB32);
    c.logo.fill(Qt::blue);
    c.agentLines = {"Brevato Software Pty Ltd", "PO Box 1207, North Sydney NSW 2059, Australia",
                    "Telephone: +61 2 9955 4182,  Facsimile: +61 2 9955 4183", "E-mail: sales@brevato.example"};
    c.nameLabel = "Name";
    c.name = "Jo Smith";
    c.companyLabel = "Company";
    c.company = "Acme Widgets";
    c.addressLabel = "Address";
    c.addressLines = {"12 Long Road", "Springfield 4000"};
    c.phoneLabel = "Telephone";
    c.phone = "555 1234";
    c.faxLabel = "Facsimile";
    c.emailLabel = "E-mail";
    c.email = "jo@acme.example";
    c.usersLabel = "No of Users";
    c.users = 3;
    c.priceEachCaption = "US$96.30 each";
    c.copiesLabel = "No of Copies";
    c.copies = 12;
    c.copiesCaption = "X12 - Dis 10.0%";
    c.totalLabel = "Total Amount";
    c.orderTotal = 1155.6;
    c.paymentTypeLabel = "Type";
    c.paymentType = "VISA Card";
    c.byCard = true;
    c.cardNameLabel = "Name on Card";
    c.cardName = "J SMITH";
    c.cardNoLabel = "Credit Card No";
    c.cardNo = "4111 1111 1111 1111";
    c.cardExpiryLabel = "Expiration Date";
    c.cardExpiry = "12/30";
    c.commentsLabel = "How did you hear about us, Suggestions/Comments/Bugs?";
    c.commentLines = {"Found you on the web.", "A friend uses Brevato V2 and recommended the upgrade."};
    return c;
}

// The bad order starts from the normal one, then takes a 1 MiB name, a 1 MiB address line of short
// words, and 3000 more comment lines that carry raw escaped bytes.
PageContent badOrder()
{
    PageContent c = normalOrder();
    c.name = std::string(1 << 20, 'N');
    std::string words;
    while (words.size() < (1u << 20))
        words += "ab cd ";
    c.addressLines = {words};
    for (int i = 0; i < 3000; ++i)
        c.commentLines.push_back("Comment " + std::to_string(i) + " \xE4\xB8\xAD\xE6\x96\x87 \x01\x7f end");
    return c;
}

// Lays the page out with real text measurement and draws nothing: the share of the
// work that any way of drawing the page pays.
class MeasuringCanvas : public PageCanvas {
public:
    // A 1×1 image gives the painter a device, so text width and height are measured with real
    // fonts. Every drawing call is a no-op.
    explicit MeasuringCanvas(int bottom)
        : bottom_(bottom)
        , image_(1, 1, QImage::Format_RGB32)
        , painter_(&image_)
        , canvas_(painter_, QSize(0, 0), 96)
    {
    }
    int textWidth(std::string_view text) override { return canvas_.textWidth(text); }
    int textHeight(std::string_view text) override { return canvas_.textHeight(text); }
    void textOut(int, int, std::string_view) override { }
    void moveTo(int, int) override { }
    void lineTo(int, int) override { }
    void drawImage(int, int, const QImage &) override { }
    void setFont(const PageFont &font) override { canvas_.setFont(font); }
    void setPen(const PagePen &) override { }
    // It reports the bottom it was given, so the layout breaks where a real page would.
    int pageBottom() const override { return bottom_; }

private:
    int bottom_;
    // image_ is declared before painter_, and painter_ before canvas_. Members are built in that
    // order, so the painter opens on an image that already exists.
    QImage image_;
    QPainter painter_;
    PainterCanvas canvas_;
};

// Discards every message that composePage reports.
const MessageSink ignoreMessages = [](const std::string &) {};

// Median milliseconds of runs of the work.
double medianMs(int runs, const std::function<void()> &work)
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        work();
        // nsecsElapsed divided by 1e6 gives milliseconds with sub-millisecond precision.
        times.push_back(timer.nsecsElapsed() / 1e6);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// Median milliseconds of two kinds of work, run in turns so that both see the same
// load of a shared machine.
std::pair<double, double> medianMsInTurns(int runs, const std::function<void()> &first,
                                          const std::function<void()> &second)
{
    std::vector<double> a;
    std::vector<double> b;
    for (int i = 0; i < runs; ++i) {
        // Each turn makes one run of each kind, so a burst of machine load hits both equally.
        a.push_back(medianMs(1, first));
        b.push_back(medianMs(1, second));
    }
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    return {a[a.size() / 2], b[b.size() / 2]};
}

std::unique_ptr<RecordedPage> composeRecorded(const PageContent &content, QSize size)
{
    // The painter records into the page's picture. The painter and canvas are destroyed when the
    // function returns, which ends the recording before the caller replays it.
    auto page = std::make_unique<RecordedPage>(size);
    QPainter painter(&page->picture());
    PainterCanvas canvas(painter, size, 96);
    composePage(canvas, content, size.width(), ignoreMessages);
    return page;
}

void selectScale(TPrnFrm &preview, int index)
{
    // The scale combo box is found by its object name "Cb1". DrawPreview then redraws at the
    // chosen entry, and main treats index 5 as 100%.
    preview.findChild<QComboBox *>(QStringLiteral("Cb1"))->setCurrentIndex(index);
    preview.DrawPreview();
}

}

int main(int argc, char **argv)
{
    // The offscreen platform lets the benchmark run without a display, unless the caller set a
    // platform already.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;

    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setPageSize(QPageSize(QPageSize::A4));
    printer.setOutputFileName(dir.filePath(QStringLiteral("page.pdf")));

    TPrnFrm preview;
    preview.Printer = &printer;
    // The page size in units comes from the preview's and the printer's vertical dpi and the
    // printer's size.
    const PageGeometry g
        = pageGeometry(preview.logicalDpiY(), printer.logicalDpiY(), printer.width(), printer.height());
    const QSize size(g.width, g.height);
    const PageContent order = normalOrder();
    // An odd run count makes the median the exact middle sample.
    const int runs = 101;
    std::printf("page %dx%d units, printer %d dpi, median of %d runs\n", size.width(), size.height(),
                printer.logicalDpiY(), runs);

    const auto [direct, recorded] = medianMsInTurns(
        runs,
        [&] {
            // The baseline composes the same page with the same canvas type, straight into an
            // image.
            QImage image(size, QImage::Format_RGB32);
            image.fill(Qt::white);
            QPainter painter(&image);
            PainterCanvas canvas(painter, size, 96);
            composePage(canvas, order, size.width(), ignoreMessages);
        },
        [&] {
            const std::unique_ptr<RecordedPage> page = composeRecorded(order, size);
            preview.PageMetafile = page.get();
            selectScale(preview, 5);
            // The pointer is cleared because page is destroyed when the lambda returns.
            preview.PageMetafile = nullptr;
        });
    if (qEnvironmentVariableIsSet("PRINT_BENCH_PARTS")) {
        const std::unique_ptr<RecordedPage> parts = composeRecorded(order, size);
        std::printf("  picture bytes: %u\n", parts->picture().size());
        std::printf("  layout and measuring only: %.3f ms\n", medianMs(runs, [&] {
                        // This measures layout with real text measurement and no drawing, the
                        // share any way of drawing pays.
                        MeasuringCanvas canvas(size.height());
                        composePage(canvas, order, size.width(), ignoreMessages);
                    }));
        std::printf("  recording only: %.3f ms\n", medianMs(runs, [&] { composeRecorded(order, size); }));
        std::printf("  replay only: %.3f ms\n", medianMs(runs, [&] {
                        QImage image(size, QImage::Format_RGB32);
                        image.fill(Qt::white);
                        QPainter painter(&image);
                        // This times only the replay of a page recorded once, outside the timing.
                        parts->draw(painter, QPoint(0, 0));
                    }));
    }
    std::printf("direct into QImage:              %8.3f ms\n", direct);
    std::printf("ComposePage + DrawPreview 100%%:  %8.3f ms  ratio %.2f (target <= 1.5)\n", recorded,
                recorded / direct);

    const std::unique_ptr<RecordedPage> page = composeRecorded(order, size);
    // The page stays installed for the scale loop and for btnPrintClick below.
    preview.PageMetafile = page.get();
    // The six entries of the scale combo box, indices 0 to 5, are each timed, and each label is
    // read back from the box.
    for (int index = 0; index < 6; ++index) {
        const double ms = medianMs(runs, [&] { selectScale(preview, index); });
        std::printf("DrawPreview %-4s                 %8.3f ms  ratio %.2f\n",
                    qPrintable(preview.findChild<QComboBox *>(QStringLiteral("Cb1"))->itemText(index)), ms,
                    ms / direct);
    }

    // Printing costs more than preview, so it gets fewer runs. The odd count keeps the median
    // exact.
    const int printRuns = 21;
    QString text;
    // The Qt baseline prints the same field values plus 40 label rows, a page of similar text.
    for (const std::string &line : {order.name, order.company, order.phone, order.email, order.cardNo})
        text += QString::fromStdString(line) + QLatin1Char('\n');
    for (int i = 0; i < 40; ++i)
        text += QStringLiteral("Label %1    a value of a row on the registration page\n").arg(i);
    QTextDocument document;
    document.setPlainText(text);
    const auto [ours, qtPrint] = medianMsInTurns(
        printRuns, [&] { preview.btnPrintClick(); }, [&] { document.print(&printer); });
    std::printf("print one page to PDF:           %8.3f ms\n", ours);
    std::printf("QTextDocument::print, same text: %8.3f ms  ours/Qt %.2f\n", qtPrint, ours / qtPrint);

    const PageContent bad = badOrder();
    // After each run the normal page is put back, because badPage is destroyed when the lambda
    // returns. Scale index 3 is drawn before printing.
    const double badMs = medianMs(5, [&] {
        const std::unique_ptr<RecordedPage> badPage = composeRecorded(bad, size);
        preview.PageMetafile = badPage.get();
        selectScale(preview, 3);
        preview.btnPrintClick();
        preview.PageMetafile = page.get();
    });
    // The ratio is to the median normal print measured above.
    std::printf("bad input: compose + preview + print: %8.3f ms  ratio to a normal print %.2f\n", badMs, badMs / ours);
    return 0;
}
