/*
 * Runs the decoder built with the tests as a child process and collects its exit status, its
 * output and what it cost. startDecoder forks a child whose standard streams are files in a given
 * folder. finishDecoder must follow each startDecoder: it reaps that child with wait4, reads the
 * files back and turns the child's rusage into CPU seconds and peak memory. runDecoder does both
 * in one call and can also change directory first or feed a file through a pipe. The remaining
 * helpers build order mails, pick values out of JSON lines and read or write whole files for the
 * tests.
 */
#include "DecoderRun.h"

#include "BuildConfig.h"
#include "MailShapes.h"
#include "mail/OrderMessage.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace fs = std::filesystem;

namespace {

// Runs only in the forked child. It removes the order key from the environment and replaces the
// process with the decoder, whose argv[0] is its own path; if execv returns at all, the child
// exits with 127.
[[noreturn]] void execDecoder(const std::vector<std::string> &arguments)
{
    ::unsetenv("BREVATO_ORDER_KEY");
    // execv takes non-const pointers but does not write through them; the c_str pointers stay
    // valid because arguments outlives the exec.
    std::vector<char *> argv{const_cast<char *>(DECODER_PATH)};
    for (const std::string &argument : arguments)
        argv.push_back(const_cast<char *>(argument.c_str()));
    argv.push_back(nullptr);
    ::execv(DECODER_PATH, argv.data());
    ::_exit(127);
}

// Puts path on fd in the child. A failed open ends the child with status 126, so the test sees
// that status rather than a decoder reading or writing the wrong stream. Files it creates get mode
// 0600, and the extra descriptor is closed after dup2 so only fd holds the file.
void redirect(int fd, const std::string &path, int flags)
{
    const int opened = ::open(path.c_str(), flags, 0600);
    if (opened < 0)
        ::_exit(126);
    ::dup2(opened, fd);
    ::close(opened);
}

}

// captured is always true here, so finishDecoder reads tag.out back. Distinct tags let several
// decoders run at once in one dir without truncating each other's files.
Started startDecoder(const std::vector<std::string> &arguments, const fs::path &dir, const std::string &tag)
{
    Started started{-1, dir / (tag + ".out"), dir / (tag + ".err"), true};
    started.pid = ::fork();
    if (started.pid == 0) {
        redirect(STDIN_FILENO, "/dev/null", O_RDONLY);
        redirect(STDOUT_FILENO, started.out.string(), O_WRONLY | O_CREAT | O_TRUNC);
        redirect(STDERR_FILENO, started.err.string(), O_WRONLY | O_CREAT | O_TRUNC);
        execDecoder(arguments);
    }
    if (started.pid < 0)
        throw std::runtime_error("cannot start the decoder");
    return started;
}

DecoderRun finishDecoder(const Started &started)
{
    int status = 0;
    rusage usage{};
    ::wait4(started.pid, &status, 0, &usage);
    DecoderRun run;
    // The code of a normal exit, or -1 when a signal ended the child.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    // When the caller chose its own output file, out stays empty.
    if (started.captured)
        run.out = readFile(started.out);
    run.err = readFile(started.err);
    // Seconds and microseconds are summed apart: utime 1 s 600000 µs and stime 0 s 500000 µs give
    // 1 + 1.1 = 2.1 s.
    run.cpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
                     + static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    run.peakKiB = usage.ru_maxrss;
    return run;
}

DecoderRun runDecoder(const DecoderCall &call, const fs::path &dir)
{
    // Without this, a write into a pipe the decoder has closed would end the test process itself;
    // ignored, the write fails instead and the loop below stops.
    std::signal(SIGPIPE, SIG_IGN); // a decoder that stops reading early is no test failure
    int pipeFds[2] = {-1, -1};
    // The pipe is made before fork so the child inherits both ends.
    if (call.inputThroughPipe && ::pipe(pipeFds) != 0)
        throw std::runtime_error("no pipe");
    // With standardOutput set, the decoder writes there and captured is false.
    const Started started{::fork(), call.standardOutput.empty() ? dir / "run.out" : fs::path(call.standardOutput),
                          dir / "run.err", call.standardOutput.empty()};
    if (started.pid == 0) {
        // Status 125 marks a failed chdir. The chdir comes before the redirects, so relative paths
        // in the call resolve against workingDirectory.
        if (!call.workingDirectory.empty() && ::chdir(call.workingDirectory.c_str()) != 0)
            ::_exit(125);
        // The child closes both ends after dup2; a write end left open in the child would keep the
        // decoder from ever seeing end of input.
        if (call.inputThroughPipe) {
            ::dup2(pipeFds[0], STDIN_FILENO);
            ::close(pipeFds[0]);
            ::close(pipeFds[1]);
        } else {
            redirect(STDIN_FILENO, call.standardInput.empty() ? "/dev/null" : call.standardInput, O_RDONLY);
        }
        redirect(STDOUT_FILENO, started.out.string(), O_WRONLY | O_CREAT | O_TRUNC);
        redirect(STDERR_FILENO, started.err.string(), O_WRONLY | O_CREAT | O_TRUNC);
        execDecoder(call.arguments);
    }
    if (started.pid < 0)
        throw std::runtime_error("cannot start the decoder");
    // The parent closes its read end and writes the whole file, looping over partial writes; a
    // failing write ends the loop. Closing the write end then gives the decoder end of input. The
    // decoder's output goes to files, so it cannot stall on output while this side writes.
    if (call.inputThroughPipe) {
        ::close(pipeFds[0]);
        const std::string input = readFile(call.standardInput);
        for (std::size_t done = 0; done < input.size();) {
            const ssize_t n = ::write(pipeFds[1], input.data() + done, input.size() - done);
            if (n <= 0)
                break;
            done += static_cast<std::size_t>(n);
        }
        ::close(pipeFds[1]);
    }
    return finishDecoder(started);
}

// Every call uses the same payer; only the comment, the card number and the time stamp,
// secondsLater after a fixed base, vary.
std::vector<std::string> orderLines(std::uint32_t secondsLater, const std::string &comment, const std::string &cardNo)
{
    OrderFields order;
    order.name = "Ann Smith";
    order.cardNo = cardNo;
    order.phone = "555";
    order.email = "ann@acme.example";
    order.total = 980;
    order.cardType = "VISA Card";
    order.dateText = "12-Dec-2026";
    order.commentLines = {comment};
    return *makeOrderMessage(order, 1'797'109'744u + secondsLater, BuildConfig::OrderKey);
}

std::string orderMail(const std::vector<std::string> &lines, const std::string &messageId)
{
    return mailOfShape(MailShape::FormMessage, lines, messageId);
}

std::string orderMail(std::uint32_t secondsLater, const std::string &messageId, const std::string &comment)
{
    return orderMail(orderLines(secondsLater, comment), messageId);
}

// The +4 skips the key's two quotes, the colon and the space. For {"a": 1, "b": "x"} and key "b",
// the value starts at 14; no ", \"" follows, so it runs up to the last character, giving "x" with
// its quotes. For key "a" it stops at the comma, giving 1.
std::string jsonValue(const std::string &object, const std::string &key)
{
    const std::size_t start = object.find("\"" + key + "\": ");
    if (start == std::string::npos)
        return "(missing)";
    const std::size_t valueStart = start + key.size() + 4;
    const std::size_t end = object.find(", \"", valueStart);
    return object.substr(valueStart, (end == std::string::npos ? object.size() - 1 : end) - valueStart);
}

// getline splits on '\n': "a\nb\n" and "a\nb" both give two lines, "" gives none and "\n" gives
// one empty line.
std::vector<std::string> linesOf(const std::string &text)
{
    std::vector<std::string> result;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        result.push_back(line);
    return result;
}

// Binary mode keeps every byte, \r included.
std::string readFile(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Missing parent folders are created first. When path is a named pipe, opening it blocks until a
// reader opens the other end.
void writeFile(const fs::path &path, const std::string &bytes)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}
