// Starts the registration form as the program does and ends the process the moment
// the main window is shown and its first price is computed ("priced", the default),
// or the moment it is shown ("shown").
#include "app/FormSet.h"
#include "app/MainFrm.h"
#include "app/Startup.h"
#include "platform/Application.h"

#include <QLabel>
#include <QTimer>

#include <cstdlib>
#include <cstring>

namespace {

class PriceWatch : public QObject {
public:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Resize && !static_cast<QLabel *>(watched)->text().isEmpty())
            std::_Exit(0);
        return false;
    }
};

}

int main(int argc, char *argv[])
{
    const bool untilShown = argc > 1 && std::strcmp(argv[1], "shown") == 0;
    platform::Application app(argc, argv);
    prepareApplication();
    FormSet forms;
    QLabel *price = forms.mainForm().findChild<QLabel *>(QStringLiteral("lblPriceEach"));

    // The price label resizes to its first caption the moment the price is computed.
    PriceWatch priceWatch;
    if (!untilShown)
        price->installEventFilter(&priceWatch);

    forms.mainForm().show();
    if (untilShown)
        QTimer::singleShot(0, [] { std::_Exit(0); });
    return app.exec();
}
