// brevato-order-decode: the seller reads e-mailed orders back, one message or a whole mailbox.
#include "BuildConfig.h"
#include "decode/OrderBatch.h"
#include "decode/ReadAhead.h"
#include "decode/ReportWriter.h"

#include <unistd.h>

#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr const char *ProgramName = "brevato-order-decode";
constexpr const char *KeyVariable = "BREVATO_ORDER_KEY";

// A batch this long is worth a progress line.
constexpr std::size_t ProgressFromMessages = 300;

constexpr const char *Usage
    = "usage: brevato-order-decode [--key N] [--format text|json|jsonl|csv] [--reveal-card] PATH...\n"
      "Reads e-mailed orders and prints one record per order with where it came from.\n"
      "PATH is a message file, - for standard input (also when no PATH is given), an mbox file,\n"
      "a Maildir, or a folder holding any of these.\n"
      "  --key N          the order key (else $BREVATO_ORDER_KEY, else the key this program was built with)\n"
      "  --format F       text (labelled lines, the default), json (one array), jsonl (one object per line)\n"
      "                   or csv (with a header row)\n"
      "  --json           the same as --format json\n"
      "  --reveal-card    print card numbers whole (else only their first 6 and last 4 digits)\n"
      "Exit status: 0 when every message gave an order, 1 when some did not, 2 for a usage error.\n";

struct Options {
    std::uint32_t key = BuildConfig::OrderKey;
    decode::ReportFormat format = decode::ReportFormat::Text;
    bool revealCard = false;
    std::vector<std::string> paths{};
};

class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

std::uint32_t parseKey(std::string_view text, std::string_view origin)
{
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

Options parseOptions(int argc, char **argv)
{
    Options options;
    if (const char *fromEnvironment = std::getenv(KeyVariable))
        options.key = parseKey(fromEnvironment, KeyVariable);
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        const auto value = [&](std::string_view option) -> std::string_view {
            if (arg.size() > option.size() && arg[option.size()] == '=')
                return arg.substr(option.size() + 1);
            if (i + 1 == argc)
                throw UsageError(std::string(option) + " needs a value");
            return argv[++i];
        };
        if (optionsEnded || arg == "-" || !arg.starts_with('-')) {
            options.paths.emplace_back(arg);
        } else if (arg == "--") {
            optionsEnded = true;
        } else if (arg == "--json") {
            options.format = decode::ReportFormat::Json;
        } else if (arg == "--reveal-card") {
            options.revealCard = true;
        } else if (arg == "--key" || arg.starts_with("--key=")) {
            options.key = parseKey(value("--key"), "--key");
        } else if (arg == "--format" || arg.starts_with("--format=")) {
            options.format = parseFormat(value("--format"));
        } else {
            throw UsageError("unknown option " + std::string(arg));
        }
    }
    if (options.paths.empty())
        options.paths.emplace_back("-");
    return options;
}

}

int main(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i)
        if (std::string_view(argv[i]) == "--help" || std::string_view(argv[i]) == "-h") {
            std::cout << Usage;
            return 0;
        }
    Options options;
    try {
        options = parseOptions(argc, argv);
    } catch (const UsageError &error) {
        std::cerr << ProgramName << ": " << error.what() << "\n" << Usage;
        return 2;
    }

    decode::ReportWriter report(std::cout, options.format, {options.revealCard});
    decode::OrderBatch batch(options.key, report, std::cerr, ProgramName);
    if (::isatty(STDERR_FILENO))
        batch.showProgressFrom(ProgressFromMessages);
    decode::readMailPathsAhead(options.paths, batch);
    batch.finish();
    report.finish();
    if (!std::cout) {
        std::cerr << ProgramName << ": cannot write the orders\n";
        return 1;
    }
    return batch.failures() == 0 ? 0 : 1;
}
