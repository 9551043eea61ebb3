// Makes the application icon from the agent's logo: the logo is centred on a square of
// its own background colour and scaled to each size a desktop asks for, one PNG per size.
//   make-app-icon LOGO.xpm OUTPUT-FOLDER NAME SIZE...
// writes OUTPUT-FOLDER/SIZExSIZE/apps/NAME.png for every SIZE.
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QString>

#include <cstdio>
#include <cstdlib>

namespace {

QImage squareCanvas(const QImage &logo)
{
    const int side = qMax(logo.width(), logo.height());
    QImage square(side, side, QImage::Format_ARGB32_Premultiplied);
    // The logo's corner holds its background; widening that keeps the icon one tile.
    square.fill(logo.pixelColor(0, 0));
    QPainter painter(&square);
    painter.drawImage((side - logo.width()) / 2, (side - logo.height()) / 2, logo);
    return square;
}

// The logo is pixel art: enlarging it smoothly would blur every edge, so it is first
// enlarged by whole pixels past the wanted size and only then reduced smoothly.
QImage scaledIcon(const QImage &square, int size)
{
    const int wholeFactor = (size + square.width() - 1) / square.width();
    const QImage enlarged
        = wholeFactor > 1 ? square.scaled(square.size() * wholeFactor, Qt::KeepAspectRatio, Qt::FastTransformation)
                          : square;
    return enlarged.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

int fail(const QString &message)
{
    std::fprintf(stderr, "make-app-icon: %s\n", qPrintable(message));
    return EXIT_FAILURE;
}

}

int main(int argc, char *argv[])
{
    if (argc < 5)
        return fail(QStringLiteral("usage: make-app-icon LOGO OUTPUT-FOLDER NAME SIZE..."));
    const QString logoPath = QString::fromLocal8Bit(argv[1]);
    const QString outputFolder = QString::fromLocal8Bit(argv[2]);
    const QString name = QString::fromLocal8Bit(argv[3]);

    const QImage logo(logoPath);
    if (logo.isNull())
        return fail(QStringLiteral("cannot read the logo %1").arg(logoPath));
    const QImage square = squareCanvas(logo.convertToFormat(QImage::Format_ARGB32_Premultiplied));

    for (int i = 4; i < argc; ++i) {
        bool isNumber = false;
        const int size = QString::fromLocal8Bit(argv[i]).toInt(&isNumber);
        if (!isNumber || size <= 0)
            return fail(QStringLiteral("not a size: %1").arg(QString::fromLocal8Bit(argv[i])));
        const QString folder = QStringLiteral("%1/%2x%2/apps").arg(outputFolder).arg(size);
        const QString path = QStringLiteral("%1/%2.png").arg(folder, name);
        if (!QDir().mkpath(folder) || !scaledIcon(square, size).save(path, "PNG"))
            return fail(QStringLiteral("cannot write %1").arg(path));
    }
    return EXIT_SUCCESS;
}
