// Writes an order e-mail as the form sends it, enciphered with this build's order key,
// for the package test to read back with the installed decoder.
//   make-sample-order FILE
#include "BuildConfig.h"
#include "mail/OrderMessage.h"
#include "text/FieldText.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

int main(int argc, char *argv[])
{
    if (argc != 2) {
        std::fputs("usage: make-sample-order FILE\n", stderr);
        return EXIT_FAILURE;
    }
    OrderFields order;
    order.name = "Pat Installer";
    order.company = "Package Test Pty Ltd";
    order.cardNo = "4111 1111 1111 1111";
    order.phone = "555 0100";
    order.addressLines = {"1 Test Street", "Testville"};
    order.email = "pat@package-test.example";
    order.agent = "Australia";
    order.copies = 2;
    order.users = 3;
    order.total = 294;
    order.cardType = "VISA Card";
    order.cardName = "P Installer";
    order.cardExpiry = "12/29";
    order.dateText = "12-Dec-2026";
    // makeOrderMessage gives an empty result when the card number breaks the card-number rule. So
    // the sample card number has to pass that rule before anything is written.
    const auto body = makeOrderMessage(order, 1'797'109'744u, BuildConfig::OrderKey);
    if (!body) {
        std::fputs("make-sample-order: the sample card number breaks the card-number rule\n", stderr);
        return EXIT_FAILURE;
    }
    // Binary mode writes each CR LF exactly as given, so the file carries mail line endings on
    // every platform.
    std::ofstream out(argv[1], std::ios::binary);
    // The blank line after the headers starts the body. joinLines puts CR LF only between lines,
    // so the last body line is ended here.
    out << "From: " << BuildConfig::OrderAddress << "\r\n"
        << "To: " << BuildConfig::OrderAddress << "\r\n"
        << "Subject: BV V3 Registration\r\n"
        << "\r\n"
        << joinLines(*body) << "\r\n";
    out.close();
    // Closing first flushes the file, so a write that fails only at that flush is still caught and
    // reported.
    if (!out) {
        std::perror(argv[1]);
        return EXIT_FAILURE;
    }
    return EXIT_SUCCESS;
}
