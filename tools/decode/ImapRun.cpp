/*
 * Turns the IMAP command-line options into ImapOptions, then reads each mailbox URL into the batch
 * in turn and later settles them. readOne parses the URL, finds the credential, opens the mailbox,
 * takes the ledger's mark when there is a ledger, reads, and writes the new mark back even after a
 * fault, so the next run resumes where this one stopped. Each mailbox that got as far as reading,
 * even partly, is kept for settle, which is to run only once the run is recorded. Failures become
 * lines in the batch and do not stop the other mailboxes.
 */
#include "decode/ImapRun.h"

#include "decode/ImapCursor.h"
#include "decode/Ledger.h"
#include "decode/OrderBatch.h"

#include <charconv>
#include <stdexcept>

namespace decode {

namespace {

// One day in seconds: the largest --timeout taken.
constexpr int LongestTimeout = 24 * 60 * 60;

}

const char *const ImapUsage
    = "IMAP: a PATH imaps://USER@HOST[:PORT]/FOLDER (TLS) or imap://USER@HOST[:PORT]/FOLDER (STARTTLS) reads\n"
      "that mailbox, read-only; an @ in USER is written %40. With --ledger, only what came since the last run.\n"
      "  --password-file F     the password, from a file only its owner can read (else ~/.netrc)\n"
      "  --oauth2-token-file F an OAuth 2 access token (XOAUTH2), from such a file\n"
      "  --ca-file F           trust the CAs in F too, besides the system's\n"
      "  --timeout SECONDS     give the server up after this long without an answer (default 60)\n"
      "  --mark-seen           with --ledger, flag the orders read as seen once the run is recorded\n"
      "  --move-to FOLDER      with --ledger, copy them to FOLDER and flag them deleted once it is recorded\n"
      "  --unsafe-clear-text   imap:// without TLS: the password and the orders cross the network readable\n";

bool ImapOptions::parse(std::string_view arg, const std::function<std::string_view(std::string_view)> &value)
{
    // Matches the option alone or followed by "=": "--ca-file=x" is taken, "--ca-filex" is not.
    const auto is = [arg](std::string_view option) {
        return arg == option || (arg.starts_with(option) && arg.size() > option.size() && arg[option.size()] == '=');
    };
    const auto path = [&](std::string_view option) {
        const std::string_view text = value(option);
        if (text.empty())
            throw std::invalid_argument(std::string(option) + " needs a file");
        return std::string(text);
    };
    if (is("--password-file")) {
        credentials.passwordFile = path("--password-file");
    } else if (is("--oauth2-token-file")) {
        credentials.tokenFile = path("--oauth2-token-file");
    } else if (is("--ca-file")) {
        settings.caFile = path("--ca-file");
    } else if (is("--move-to")) {
        settings.moveTo = value("--move-to");
        if (settings.moveTo.empty())
            throw std::invalid_argument("--move-to needs a folder");
    } else if (is("--timeout")) {
        const std::string_view text = value("--timeout");
        int seconds = 0;
        // "90s" stops at the s and fails the end check; "0" and "86401" fail the range; an empty
        // text is refused as well.
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
        if (text.empty() || error != std::errc() || end != text.data() + text.size() || seconds < 1
            || seconds > LongestTimeout)
            throw std::invalid_argument("--timeout must be a number of seconds from 1 to "
                                        + std::to_string(LongestTimeout) + ", not \"" + std::string(text) + "\"");
        settings.timeoutSeconds = seconds;
    } else if (arg == "--mark-seen") {
        settings.markSeen = true;
    } else if (arg == "--unsafe-clear-text") {
        settings.unsafeClearText = true;
    } else {
        // Not an IMAP option: the caller deals with arg.
        return false;
    }
    return true;
}

std::string ImapOptions::problem(bool withLedger) const
{
    if (!credentials.passwordFile.empty() && !credentials.tokenFile.empty())
        return "give --password-file or --oauth2-token-file, not both";
    // Marking and moving happen in settle, once the run is recorded in the ledger, so without one
    // they could never act.
    if (!withLedger && (settings.markSeen || !settings.moveTo.empty()))
        return "--mark-seen and --move-to need --ledger: they act once the run is recorded there";
    return {};
}

ImapRun::ImapRun(ImapOptions options)
    : options_(std::move(options))
{
}

ImapRun::~ImapRun() = default;

bool ImapRun::read(const std::vector<std::string> &urls, OrderBatch &batch, const MailLimits &limits, Ledger *ledger)
{
    // Counted as a difference because the batch may already hold failures from other inputs.
    const std::size_t failuresBefore = batch.failures();
    for (const std::string &url : urls)
        readOne(url, batch, limits, ledger);
    return batch.failures() == failuresBefore;
}

void ImapRun::readOne(const std::string &url, OrderBatch &batch, const MailLimits &limits, Ledger *ledger)
{
    ImapAddress address;
    try {
        address = parseImapAddress(url);
    } catch (const ImapError &error) {
        // The URL itself is not repeated: it may hold a password.
        batch.failure({"mailbox URL", 0}, error.what());
        return;
    }
    std::unique_ptr<ImapMailbox> mailbox;
    try {
        mailbox
            = std::make_unique<ImapMailbox>(address, credentialFor(address, options_.credentials), options_.settings);
        mailbox->open();
    } catch (const ImapError &error) {
        batch.failure({address.name(), 0}, std::string(error.what()) + ": nothing read");
        return;
    }
    std::unique_ptr<ImapCursor> cursor;
    std::optional<ImapMark> since;
    if (ledger) {
        cursor = std::make_unique<ImapCursor>(ledger->connection());
        since = cursor->read(address.name());
    }
    try {
        mailbox->read(batch, limits, since);
    } catch (const ImapError &error) {
        // What was read before the fault is kept with the run; the rest comes next time.
        batch.failure({address.name(), 0}, error.what());
    }
    // Written after a partial read too: reached() stops before the message that failed, so that
    // one is read next time.
    if (cursor)
        cursor->write(address.name(), mailbox->reached());
    // Kept open for settle, which works on the same connection when it is still up.
    read_.push_back(std::move(mailbox));
}

bool ImapRun::settle(OrderBatch &batch)
{
    bool settled = true;
    // Each mailbox is tried even after another one failed.
    for (const auto &mailbox : read_) {
        try {
            mailbox->settle();
        } catch (const ImapError &error) {
            batch.failure({mailbox->address().name(), 0}, error.what());
            settled = false;
        }
    }
    return settled;
}

}
