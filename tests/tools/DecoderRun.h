#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// The decoder run as a child process, as the seller runs it, with what it cost.
struct DecoderRun {
    int status = -1; // the exit status; -1 when killed by a signal
    std::string out;
    std::string err;
    double cpuSeconds = 0; // user and system time of the child
    long peakKiB = 0; // the child's peak resident set, from getrusage
};

struct DecoderCall {
    std::vector<std::string> arguments{};
    std::string standardInput{}; // a file to read as standard input; empty: /dev/null
    bool inputThroughPipe = false; // feed standardInput through a pipe instead of the file itself
    std::string standardOutput{}; // a file for the output; empty: captured
    std::string workingDirectory{}; // empty: the test's
};

// Runs the decoder built with the tests, without BREVATO_ORDER_KEY, in folder dir (where it
// keeps its captured output).
DecoderRun runDecoder(const DecoderCall &call, const std::filesystem::path &dir);

// The process id of a decoder started in the background, and waiting for it.
struct Started {
    int pid = -1;
    std::filesystem::path out;
    std::filesystem::path err;
    bool captured = true; // out is the test's file, to be read back
};
Started startDecoder(const std::vector<std::string> &arguments, const std::filesystem::path &dir,
                     const std::string &tag);
DecoderRun finishDecoder(const Started &started);

// A message of an order as the form sends it, from the payer of the tests: same card,
// total and e-mail, a time stamp secondsLater after a fixed one.
std::string orderMail(std::uint32_t secondsLater, const std::string &messageId, const std::string &comment = "");
// The armoured lines of such an order (each call enciphers afresh), and a message of them:
// the same order sent twice.
std::vector<std::string> orderLines(std::uint32_t secondsLater, const std::string &comment = "",
                                    const std::string &cardNo = "4111 1111 1111 1111");
std::string orderMail(const std::vector<std::string> &lines, const std::string &messageId);

// The card number of orderMail's payer, digits only.
inline constexpr const char *PayerCardDigits = "4111111111111111";

// The value of key in one object of the decoder's JSON output, as written (a string keeps
// its quotes); "(missing)" when the object has no such key.
std::string jsonValue(const std::string &object, const std::string &key);

std::vector<std::string> linesOf(const std::string &text);
std::string readFile(const std::filesystem::path &path);
void writeFile(const std::filesystem::path &path, const std::string &bytes);
