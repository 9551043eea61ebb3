#pragma once

#include "decode/ImapCredentials.h"
#include "decode/ImapMailbox.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace decode {

class Ledger;
class OrderBatch;

// The command line's say on IMAP mailboxes.
struct ImapOptions {
    ImapCredentialSource credentials{};
    ImapSettings settings{};

    // Takes arg when it is one of the IMAP options, its value through value(name).
    // Throws std::invalid_argument for a value that is no use.
    bool parse(std::string_view arg, const std::function<std::string_view(std::string_view option)> &value);
    // What is wrong with these options for a run with or without a ledger, or empty.
    std::string problem(bool withLedger) const;
};

// The usage lines of the IMAP options.
extern const char *const ImapUsage;

// Reads the IMAP mailboxes of a run into its batch, each from where the ledger says the
// last run stopped, and once the run has been recorded, marks or moves what was read.
// Every mailbox that cannot be read, or stops, gives one line through the batch and the
// run goes on with the next.
class ImapRun {
public:
    explicit ImapRun(ImapOptions options);
    ~ImapRun();

    // Reads them all; false when one could not be read to its end.
    bool read(const std::vector<std::string> &urls, OrderBatch &batch, const MailLimits &limits, Ledger *ledger);
    // Marks or moves the orders read, as the options ask; false when that failed somewhere.
    bool settle(OrderBatch &batch);

private:
    void readOne(const std::string &url, OrderBatch &batch, const MailLimits &limits, Ledger *ledger);

    ImapOptions options_;
    std::vector<std::unique_ptr<ImapMailbox>> read_{};
};

}
