// A program that connects an SMTP control to 127.0.0.1:<port> and ends as soon as
// the session is up, with the connection still open: the relay should see QUIT.
#include "smtp/SmtpControl.h"

#include <QCoreApplication>

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    if (argc != 2)
        return 2;
    SmtpControl control;
    control.setRemoteHost(QStringLiteral("127.0.0.1"));
    control.setRemotePort(QString::fromLocal8Bit(argv[1]).toInt());
    control.setTransportSecurity(smtp::TransportSecurity::Off); // a scripted relay without TLS
    QObject::connect(&control, &SmtpControl::OnStateChanged, &application, [](int state) {
        if (state == SmtpControl::Connected)
            QCoreApplication::quit();
    });
    QObject::connect(&control, &SmtpControl::OnError, &application,
                     [](SmtpErrorEvent *) { QCoreApplication::exit(1); });
    control.Connect();
    return application.exec();
}
