#pragma once

#include <chrono>

// How long the SMTP control waits for each step. The defaults are RFC 5321 §4.5.3.2's
// minimums; name look-up and connecting have shorter ones of our own.
struct SmtpTimeouts {
    using ms = std::chrono::milliseconds;

    ms lookup = std::chrono::seconds(30);
    ms connect = std::chrono::seconds(30);
    ms greeting = std::chrono::minutes(5);
    ms command = std::chrono::minutes(5); // EHLO, HELO, STARTTLS, VRFY, RSET
    ms tlsHandshake = std::chrono::minutes(2);
    ms mailRcpt = std::chrono::minutes(5);
    ms dataInit = std::chrono::minutes(2);
    ms dataBlock = std::chrono::minutes(3); // no progress while writing the message data
    ms dataTerm = std::chrono::minutes(10);
    ms quit = std::chrono::seconds(2); // polite, but nobody waits long for a goodbye
    // A Disconnect while the order is on its way waits this long for the relay's verdict.
    ms finalReplyOnDisconnect = std::chrono::seconds(5);
    // With several addresses, the next is tried this long after the last began, while
    // the earlier attempts go on (RFC 8305 §5); all of them within `connect`. Left out of
    // allOf, which is about replies.
    ms attemptDelay = std::chrono::milliseconds(250);

    // All of them the same: for tests that want a silent server to give up quickly.
    static SmtpTimeouts allOf(ms limit)
    {
        return {limit, limit, limit, limit, limit, limit, limit, limit, limit, limit, limit};
    }
};
