// The baseline: the least Qt Widgets program that shows one window, ending the
// process as soon as the window has been shown.
#include <QApplication>
#include <QLabel>
#include <QTimer>

#include <cstdlib>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QLabel window(QStringLiteral("Hello"));
    window.show();
    QTimer::singleShot(0, [] { std::_Exit(0); });
    return app.exec();
}
