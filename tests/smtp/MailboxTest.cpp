/*
 * Checks smtp::isValidMailbox against a table of addresses. The table covers dot-atom and quoted
 * local parts, domain names, and IPv4 and IPv6 address literals, with each entry's expected
 * verdict. It also checks that smtp::envelopeAddress pulls the bare address out of a header value,
 * whether the value is plain, padded with white space or wrapped in a display name.
 */
#include "smtp/Mailbox.h"

#include <gtest/gtest.h>

TEST(Mailbox, Rfc5321Syntax)
{
    struct Case {
        std::string address;
        bool valid;
    };
    // The last two entries bound the local part: 64 characters pass and 65 fail, however
    // well-formed the rest is.
    const Case cases[] = {
        {"orders@brevato.example", true},
        {"first.last+tag@sub-domain.example.org", true},
        {"x@localhost", true},
        {"!#$%&'*+-/=?^_`{|}~@example.org", true},
        {"\"quoted local\"@example.org", true},
        {"\"esc\\\"aped\"@example.org", true},
        {"user@[192.0.2.1]", true},
        {"user@[IPv6:2001:db8::1]", true},
        {"", false},
        {"no-at-sign", false},
        {"@example.org", false},
        {"user@", false},
        {".user@example.org", false},
        {"us..er@example.org", false},
        {"user.@example.org", false},
        {"us er@example.org", false},
        {"user@-example.org", false},
        {"user@example-.org", false},
        {"user@exa_mple.org", false},
        {"user@example..org", false},
        {"user@[300.1.1.1]", false},
        {"user@[1.2.3]", false},
        {"user@example.org>", false},
        {std::string(65, 'a') + "@example.org", false},
        {std::string(64, 'a') + "@example.org", true},
    };
    // The address is streamed into each failure message, so a failing entry names itself.
    for (const Case &c : cases)
        EXPECT_EQ(smtp::isValidMailbox(c.address), c.valid) << c.address;
}

TEST(Mailbox, EnvelopeAddressFromHeaderValue)
{
    EXPECT_EQ(smtp::envelopeAddress("orders@brevato.example"), "orders@brevato.example");
    EXPECT_EQ(smtp::envelopeAddress("  orders@brevato.example \t"), "orders@brevato.example");
    EXPECT_EQ(smtp::envelopeAddress("Brevato Orders <orders@brevato.example>"), "orders@brevato.example");
    // The quoted display name holds its own angle brackets, yet only the address in the last pair
    // counts.
    EXPECT_EQ(smtp::envelopeAddress("\"A <b>\" <real@example.org>"), "real@example.org");
}
