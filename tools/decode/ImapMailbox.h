#pragma once

#include "decode/ImapAddress.h"
#include "decode/ImapCredentials.h"
#include "decode/ImapCursor.h"
#include "decode/MailInput.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace decode {

class OrderBatch;

// How the mailboxes are reached, and what is done to the orders once the run is recorded.
struct ImapSettings {
    std::string caFile{}; // trusted besides the system's trust store
    bool unsafeClearText = false; // imap:// without STARTTLS: password and orders readable on the way
    int timeoutSeconds = 60; // without a word from the server
    bool markSeen = false;
    std::string moveTo{}; // a folder of the same account
};

// One IMAP mailbox, read through vmime: logged in over TLS, the folder opened read-only
// (EXAMINE), each message fetched with BODY.PEEK[] and streamed into a temporary file,
// from which the batch reads it as it reads a file. Nothing on the server changes,
// unless settle() is called after the run was recorded.
class ImapMailbox {
public:
    ImapMailbox(ImapAddress address, ImapCredential credential, ImapSettings settings);
    ~ImapMailbox();
    ImapMailbox(const ImapMailbox &) = delete;
    ImapMailbox &operator=(const ImapMailbox &) = delete;

    const ImapAddress &address() const { return address_; }

    // Connects, checks the server's certificate, logs in and examines the folder. Throws
    // ImapError, with nothing read.
    void open();

    // Hands the messages after since to the batch, oldest first: all of them when since
    // is for another UIDVALIDITY or there is none. Throws ImapError on a fault, after the
    // messages read before it went to the batch; reached() then says how far it got.
    void read(OrderBatch &batch, const MailLimits &limits, const std::optional<ImapMark> &since);

    // The UIDVALIDITY and the highest UID read (or since's, when nothing new was read).
    const ImapMark &reached() const { return reached_; }

    // Marks seen and moves the messages read that gave an order, as the settings ask. Call
    // only once the run has been recorded. Throws ImapError.
    void settle();

private:
    struct Connection;

    void connect();
    [[noreturn]] void fail(const std::string &what, const std::exception &error, bool midTransfer = false) const;

    ImapAddress address_;
    ImapCredential credential_;
    ImapSettings settings_;
    std::unique_ptr<Connection> connection_;
    ImapMark reached_{};
    std::vector<std::uint32_t> orders_{};
};

}
