#pragma once

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <functional>

// Stands in for the user at modal windows: every 20 ms, whatever modal window is
// active is handed to the handler, which is expected to close it.
class ModalDriver {
public:
    using Handler = std::function<void(QWidget *modal)>;

    explicit ModalDriver(Handler handler)
        : handler_(std::move(handler))
    {
        timer_.setInterval(20);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            QWidget *modal = QApplication::activeModalWidget();
            if (modal == nullptr || busy_)
                return;
            busy_ = true;
            handler_(modal);
            busy_ = false;
        });
        timer_.start();
    }

private:
    Handler handler_;
    QTimer timer_;
    bool busy_ = false;
};
