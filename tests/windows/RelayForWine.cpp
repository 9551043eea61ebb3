// A Postfix relay on loopback with STARTTLS, for the Windows build under Wine, which
// cannot start one itself. Prints the port, the test CA's PEM file and the Maildir, one
// a line, then keeps the relay until standard input closes. Needs root and postfix.
//   relay-for-wine            the relay presents its own certificate only
//   relay-for-wine --chain    its certificate and then the test CA that signed it
#include "PostfixRelay.h"

#include <QCoreApplication>

#include <cstdio>
#include <iostream>
#include <string>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    PostfixRelay::Options options;
    options.startTls = true;
    options.caInChain = app.arguments().contains(QStringLiteral("--chain"));
    PostfixRelay relay(options);
    QString why;
    if (!relay.start(&why)) {
        std::fprintf(stderr, "relay-for-wine: %s\n", qPrintable(why));
        return 1;
    }
    std::printf("%u\n%s\n%s\n", unsigned(relay.port()), qPrintable(relay.caPemPath()), qPrintable(relay.maildir()));
    std::fflush(stdout);
    std::string line;
    while (std::getline(std::cin, line)) { }
    return 0;
}
