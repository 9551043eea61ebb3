// brevato-order-decode: the seller reads e-mailed orders back, one message or a whole mailbox.
#include "BuildConfig.h"
#include "decode/ImapAddress.h"
#include "decode/ImapRun.h"
#include "decode/Ledger.h"
#include "decode/OrderBatch.h"
#include "decode/ReadAhead.h"
#include "decode/ReportWriter.h"

#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <iostream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Every message to standard error begins with this name and a colon, so the user can tell which
// program spoke when it runs in a pipeline.
constexpr const char *ProgramName = "brevato-order-decode";
constexpr const char *KeyVariable = "BREVATO_ORDER_KEY";

// A batch this long is worth a progress line.
constexpr std::size_t ProgressFromMessages = 300;

// usage() replaces the %IMAP% mark with decode::ImapUsage, so the text must keep that mark exactly
// once.
constexpr const char *Usage
    = "usage: brevato-order-decode [--key N] [--format text|json|jsonl|csv] [--reveal-card] [--csv-raw]\n"
      "                            [--ledger PATH [--all]] [--] [PATH...]\n"
      "Reads e-mailed orders and prints one record per order with where it came from.\n"
      "PATH is a message file, - for standard input (also when no PATH is given), an mbox file,\n"
      "a Maildir, a folder holding any of these, or a named pipe.\n"
      "  --key N          the order key (else $BREVATO_ORDER_KEY, else the key this program was built with)\n"
      "  --format F       text (labelled lines, the default), json (one array), jsonl (one object per line)\n"
      "                   or csv (with a header row)\n"
      "  --json           the same as --format json\n"
      "  --reveal-card    print card numbers whole (else only their first 6 and last 4 digits)\n"
      "  --csv-raw        CSV cells as typed, without the ' that keeps a spreadsheet from running them\n"
      "  --ledger PATH    keep the orders reported in a ledger at PATH and leave out those reported before\n"
      "  --all            with --ledger, print those too, with when they were first reported\n"
      "  --               what follows is a PATH, even when it begins with -\n"
      "  -h, --help       print this usage\n"
      "%IMAP%"
      "Exit status: 0 when every message gave an order, 1 when some did not, something could not be\n"
      "read, the output could not be written or the ledger could not be used, 2 for a usage error.\n";

// The key is set in three steps, each overriding the last: the value built into the program, then
// $BREVATO_ORDER_KEY, then --key, because parseOptions reads the environment before the arguments.
struct Options {
    std::uint32_t key = BuildConfig::OrderKey;
    decode::ReportFormat format = decode::ReportFormat::Text;
    bool revealCard = false;
    bool csvRaw = false;
    std::string ledger{};
    bool all = false;
    std::vector<std::string> paths{};
    decode::ImapOptions imap{};
};

class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

std::uint32_t parseKey(std::string_view text, std::string_view origin)
{
    // from_chars accepts no sign, space or prefix, and it must use up the whole text: "12x" stops
    // at x and is refused, and "4294967296" gives result_out_of_range.
    std::uint32_t key = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), key);
    if (text.empty() || error != std::errc() || end != text.data() + text.size())
        throw UsageError(std::string(origin) + ": the key must be a whole number from 0 to 4294967295, not \""
                         + std::string(text) + "\"");
    return key;
}

decode::ReportFormat parseFormat(std::string_view text)
{
    if (const auto format = decode::reportFormatNamed(text))
        return *format;
    throw UsageError("--format must be text, json, jsonl or csv, not \"" + std::string(text) + "\"");
}

// IMAP mailboxes: their options, and the paths that name them.
template <typename Value> bool parseImapOption(decode::ImapOptions &imap, std::string_view arg, Value &value)
{
    // ImapOptions::parse reports a bad value as std::invalid_argument, and this turns it into a
    // UsageError, so main prints the usage and exits with 2 as it does for any other bad option.
    try {
        return imap.parse(arg, value);
    } catch (const std::invalid_argument &error) {
        throw UsageError(error.what());
    }
}

// Moves the IMAP URLs out of paths and keeps the order of both lists, so only local paths reach
// readMailPathsAhead and the mailboxes go to ImapRun afterwards.
std::vector<std::string> takeMailboxes(std::vector<std::string> &paths)
{
    std::vector<std::string> mailboxes;
    std::erase_if(paths, [&](const std::string &path) {
        if (!decode::isImapUrl(path))
            return false;
        mailboxes.push_back(path);
        return true;
    });
    return mailboxes;
}

std::string usage()
{
    std::string text = Usage;
    const std::string mark = "%IMAP%";
    return text.replace(text.find(mark), mark.size(), decode::ImapUsage);
}

// Options are read left to right, so a later --format or --key overrides an earlier one. The
// checks that need every option seen, such as --all needing --ledger, run after the loop because
// --all may come before --ledger.
Options parseOptions(int argc, char **argv)
{
    Options options;
    if (const char *fromEnvironment = std::getenv(KeyVariable))
        options.key = parseKey(fromEnvironment, KeyVariable);
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        // Accepts both "--key=5" and "--key 5"; the second form takes the next argument by
        // advancing i. "--key=" yields an empty value, which parseKey refuses, as the --ledger
        // check does.
        const auto value = [&](std::string_view option) -> std::string_view {
            if (arg.size() > option.size() && arg[option.size()] == '=')
                return arg.substr(option.size() + 1);
            if (i + 1 == argc)
                throw UsageError(std::string(option) + " needs a value");
            return argv[++i];
        };
        // optionsEnded is tested first, so after "--" even "--" or "-h" counts as a path. A lone
        // "-" means standard input.
        if (optionsEnded || arg == "-" || !arg.starts_with('-')) {
            options.paths.emplace_back(arg);
        } else if (arg == "--") {
            optionsEnded = true;
        } else if (arg == "--json") {
            options.format = decode::ReportFormat::Json;
        } else if (arg == "--reveal-card") {
            options.revealCard = true;
        } else if (arg == "--csv-raw") {
            options.csvRaw = true;
        } else if (arg == "--all") {
            options.all = true;
        } else if (arg == "--ledger" || arg.starts_with("--ledger=")) {
            options.ledger = value("--ledger");
            if (options.ledger.empty())
                throw UsageError("--ledger needs a path");
        } else if (arg == "--key" || arg.starts_with("--key=")) {
            options.key = parseKey(value("--key"), "--key");
        } else if (arg == "--format" || arg.starts_with("--format=")) {
            options.format = parseFormat(value("--format"));
        } else if (parseImapOption(options.imap, arg, value)) {
        } else {
            throw UsageError("unknown option " + std::string(arg));
        }
    }
    if (options.all && options.ledger.empty())
        throw UsageError("--all needs --ledger");
    // The IMAP options are checked with the knowledge of whether a ledger is in use.
    if (const std::string problem = options.imap.problem(!options.ledger.empty()); !problem.empty())
        throw UsageError(problem);
    // Standard input is read only when no path at all was given. A run that names only IMAP URLs
    // still has paths here, and main skips the local read once takeMailboxes has removed them.
    if (options.paths.empty())
        options.paths.emplace_back("-");
    return options;
}

// Whether standard output and standard error are one terminal, where a progress line
// and the records would be drawn over each other.
bool outputSharesTerminal()
{
    struct stat out {
    }, err{};
    // Both streams must be open on the same device: stdout is checked as a terminal, and its
    // device number is compared with stderr's.
    return ::isatty(STDOUT_FILENO) && ::fstat(STDOUT_FILENO, &out) == 0 && ::fstat(STDERR_FILENO, &err) == 0
           && out.st_rdev == err.st_rdev;
}

// Whether the output, when it is a file, has reached the disk: the ledger may say an
// order was reported only once it has, also across a power cut.
bool outputOnDisk()
{
    struct stat out { };
    // A terminal or a pipe has no disk copy to wait for, so it counts as delivered. Only a regular
    // file is flushed with fsync.
    if (::fstat(STDOUT_FILENO, &out) != 0 || !S_ISREG(out.st_mode))
        return true;
    return ::fsync(STDOUT_FILENO) == 0;
}

// Runs before parsing, so --help works even alongside options that would fail. It stops at "--" so
// that a file named -h after it is not taken as a request for help.
bool asksForHelp(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--")
            return false;
        if (arg == "--help" || arg == "-h")
            return true;
    }
    return false;
}

}

int main(int argc, char **argv)
{
    if (asksForHelp(argc, argv)) {
        std::cout << usage();
        return 0;
    }
    Options options;
    try {
        options = parseOptions(argc, argv);
    } catch (const UsageError &error) {
        // Usage errors go to standard error together with the full usage, and they give exit
        // status 2, which is kept apart from the 1 for read or write failures.
        std::cerr << ProgramName << ": " << error.what() << "\n" << usage();
        return 2;
    }

    // Taken before anything is read: a ledger that cannot be used stops the run with nothing printed.
    std::unique_ptr<decode::Ledger> ledger;
    if (!options.ledger.empty()) {
        try {
            // The callback prints the ledger's warnings escaped and prefixed with the program
            // name, in the same way as its errors.
            ledger = std::make_unique<decode::Ledger>(options.ledger, std::time(nullptr), [](std::string_view line) {
                std::cerr << ProgramName << ": " << decode::escapedText(line) << "\n";
            });
        } catch (const decode::LedgerError &error) {
            std::cerr << ProgramName << ": " << decode::escapedText(error.what()) << "\n";
            return 1;
        }
    }

    const bool terminal = ::isatty(STDOUT_FILENO);
    decode::ReportWriter report(std::cout, options.format, {options.revealCard, options.csvRaw, terminal});
    decode::OrderBatch batch(options.key, report, std::cerr, ProgramName);
    // The progress line appears only when stderr is a terminal that the records are not also drawn
    // on.
    if (::isatty(STDERR_FILENO) && !outputSharesTerminal())
        batch.showProgressFrom(ProgressFromMessages);
    if (ledger)
        batch.useLedger(*ledger, options.all);
    const std::vector<std::string> mailboxes = takeMailboxes(options.paths);
    decode::ImapRun imap(options.imap);
    try {
        // Local paths are read ahead first, and then the IMAP mailboxes are read into the same
        // batch. The ledger is handed on so that mailboxes can be handled against it.
        if (!options.paths.empty())
            decode::readMailPathsAhead(options.paths, batch);
        imap.read(mailboxes, batch, {}, ledger.get());
    } catch (const decode::LedgerError &error) {
        // The report stays well-formed; nothing is recorded, so all its orders come again.
        batch.finish();
        report.finish();
        std::cerr << ProgramName << ": " << decode::escapedText(error.what())
                  << " (the orders printed will be reported again)\n";
        return 1;
    }
    batch.finish();
    report.finish();
    // The stream state is tested after both finish calls, so a failure on the last bytes written
    // still counts. The output must also be on disk before the ledger may be committed.
    if (!std::cout || (ledger && !outputOnDisk())) {
        // Nothing goes into the ledger: these orders come again next time.
        std::cerr << ProgramName << ": cannot write the orders\n";
        return 1;
    }
    if (ledger) {
        try {
            // The commit comes only after the output is safe, and imap.settle comes only after the
            // commit. This order means a failure at any step leaves the orders to be reported
            // again.
            ledger->commit();
        } catch (const decode::LedgerError &error) {
            std::cerr << ProgramName << ": " << decode::escapedText(error.what())
                      << " (the orders printed will be reported again)\n";
            return 1;
        }
        // Only now that the run is recorded: a failed run leaves the mailboxes as they were.
        imap.settle(batch);
        batch.finish();
    }
    // Exit status 1 means at least one message gave no order, even when everything else succeeded.
    return batch.failures() == 0 ? 0 : 1;
}
