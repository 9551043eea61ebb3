#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace decode {

// A mailbox that cannot be read, or a run over IMAP that could not go on: the message
// is one line for the seller, saying why.
class ImapError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One IMAP mailbox as the seller names it: imaps://USER@HOST[:PORT]/FOLDER (TLS from the
// first byte) or imap://USER@HOST[:PORT]/FOLDER (STARTTLS), after RFC 5092.
struct ImapAddress {
    bool implicitTls = true;
    std::string user{}; // percent-decoded: orders%40example.com is orders@example.com
    std::string host{};
    std::uint16_t port = 0; // the scheme's own when not given
    std::string folder{}; // INBOX when not given

    // The mailbox without credentials, as messages and the ledger name it.
    std::string name() const;
    // A message of the mailbox, as RFC 5092 names it.
    std::string messageName(std::uint32_t uidValidity, std::uint32_t uid) const;
};

bool isImapUrl(std::string_view path);

// Throws ImapError for a URL that is no mailbox, or that holds a password: credentials on
// the command line are visible to every user of the machine.
ImapAddress parseImapAddress(const std::string &url);

}
