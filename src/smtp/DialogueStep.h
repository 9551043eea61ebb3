#pragma once

#include <string>

namespace smtp {

// What the SMTP dialogue asks of the connection, or tells its owner, in order.
struct DialogueStep {
    enum class Kind {
        Write, // bytes: a command line
        WriteData, // bytes: the message data, after the 354 to DATA
        StartTls, // begin the TLS handshake on the connection now
        SessionReady, // greeting and EHLO/HELO done: connected
        AddressVerified,
        AddressNotVerified,
        MessageAccepted, // the server took the message (2xx to the final "."); text: a warning, if any
        Failed, // the work in hand failed: failure, code and text say how
        Close, // close the connection (after writing what was asked)
    };
    enum class Failure {
        None,
        Reply, // the server refused: code is its reply code, text its words
        Protocol, // the server does not speak SMTP
        Timeout, // no reply in time
        ConnectionLost, // the connection ended while a reply was due
        Local, // the request itself cannot be sent (bad address, user's disconnect)
        Insecure, // the connection cannot be protected as the transport security mode demands
    };

    Kind kind;
    std::string bytes = {};
    Failure failure = Failure::None;
    int code = 0;
    std::string text = {};
};

}
