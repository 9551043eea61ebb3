// brevato-order-decode: the seller reads an e-mailed order back.
#include "BuildConfig.h"
#include "decode/DecodeError.h"
#include "decode/OrderDecoder.h"
#include "decode/OrderReport.h"

#include <array>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace {

constexpr const char *ProgramName = "brevato-order-decode";
constexpr const char *KeyVariable = "BREVATO_ORDER_KEY";

constexpr const char *Usage
    = "usage: brevato-order-decode [--key N] [--json] [FILE]\n"
      "Reads an e-mailed order (the whole e-mail, or only its armoured lines) from FILE or\n"
      "standard input and prints the order, card number included.\n"
      "  --key N   the order key (else $BREVATO_ORDER_KEY, else the key this program was built with)\n"
      "  --json    print one JSON object instead of labelled lines\n";

struct Options {
    std::uint32_t key = BuildConfig::OrderKey;
    bool json = false;
    std::string file{}; // empty or "-": standard input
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

Options parseOptions(int argc, char **argv)
{
    Options options;
    if (const char *fromEnvironment = std::getenv(KeyVariable))
        options.key = parseKey(fromEnvironment, KeyVariable);
    bool haveFile = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--json") {
            options.json = true;
        } else if (arg == "--key") {
            if (i + 1 == argc)
                throw UsageError("--key needs a value");
            options.key = parseKey(argv[++i], "--key");
        } else if (arg.starts_with("--key=")) {
            options.key = parseKey(arg.substr(6), "--key");
        } else if (arg.size() > 1 && arg.front() == '-' && arg != "-") {
            throw UsageError("unknown option " + std::string(arg));
        } else if (haveFile) {
            throw UsageError("only one FILE can be read");
        } else {
            options.file = arg;
            haveFile = true;
        }
    }
    return options;
}

struct FileCloser {
    void operator()(std::FILE *file) const { std::fclose(file); }
};

std::string readAll(std::FILE *file, const std::string &name)
{
    std::string message;
    std::array<char, 65536> chunk{};
    std::size_t got = 0;
    while ((got = std::fread(chunk.data(), 1, chunk.size(), file)) > 0)
        message.append(chunk.data(), got);
    if (std::ferror(file))
        throw decode::DecodeError("cannot read " + name + ": " + std::strerror(errno));
    return message;
}

std::string readMessage(const std::string &file)
{
    if (file.empty() || file == "-")
        return readAll(stdin, "standard input");
    const std::unique_ptr<std::FILE, FileCloser> in(std::fopen(file.c_str(), "rb"));
    if (!in)
        throw decode::DecodeError("cannot open " + file + ": " + std::strerror(errno));
    return readAll(in.get(), file);
}

}

int main(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i)
        if (std::string_view(argv[i]) == "--help" || std::string_view(argv[i]) == "-h") {
            std::cout << Usage;
            return 0;
        }
    try {
        const Options options = parseOptions(argc, argv);
        const std::string message = readMessage(options.file);
        const decode::DecodedOrder order = decode::decodeOrderMessage(message, options.key);
        std::cout << (options.json ? decode::formatOrderJson(order) : decode::formatOrderText(order));
        std::cout.flush();
        if (!std::cout) {
            std::cerr << ProgramName << ": cannot write the order\n";
            return 1;
        }
        return 0;
    } catch (const UsageError &error) {
        std::cerr << ProgramName << ": " << error.what() << "\n" << Usage;
        return 2;
    } catch (const decode::DecodeError &error) {
        std::cerr << ProgramName << ": " << error.what() << "\n";
        return 1;
    } catch (const std::bad_alloc &) {
        std::cerr << ProgramName << ": not enough memory for this message\n";
        return 1;
    }
}
