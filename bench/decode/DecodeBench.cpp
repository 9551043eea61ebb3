// The seller's batch: decoding a Maildir of orders to jsonl against two baselines reading
// the same files in the same run (cat, and a tight loop that read()s every file into one
// reused buffer); the daily second run with a ledger that has seen every order, against
// the first; the decoder's peak memory on one mbox of the same orders as it grows
// tenfold, and on hostile inputs.
//   decode_bench [orders in the Maildir (10000)] [largest mbox (100000)] [repetitions (5)]
//   decode_bench --read-every-file FOLDER     the tight read loop, run as its own process
//   decode_bench --write-maildir FOLDER [N]   writes the benchmark's Maildir and stops (for profiling)
#include "MailShapes.h"
#include "mail/OrderMessage.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

// environ is passed to posix_spawn, so every child inherits this process's environment.
extern char **environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Key is passed to makeOrderMessage for every order written.
constexpr std::uint32_t Key = 734651;

// The kinds a seller receives, evenly: the form's own raw lines and what mail programs make of them.
constexpr MailShape Kinds[] = {MailShape::FormMessage, MailShape::QuotedPrintable, MailShape::Base64,
                               MailShape::HtmlOnly, MailShape::QuotedReply};

// Every field is derived from i, so the same i always gives the same mail. For example, i = 100
// gives "Company 3, Ltd", card "4111 1111 1100 1111", 1 copy, 2 users and a total of 49.5.
std::string orderMail(std::size_t i)
{
    OrderFields order;
    order.name = "Customer " + std::to_string(i);
    order.company = "Company " + std::to_string(i % 97) + ", Ltd";
    order.cardNo = "4111 1111 " + std::to_string(1000 + i % 9000) + " 1111";
    order.phone = "555-" + std::to_string(i);
    order.addressLines = {std::to_string(i) + " Main St", "Springfield"};
    order.email = "customer" + std::to_string(i) + "@example.com";
    order.agent = "Brevato Direct";
    order.copies = static_cast<int>(1 + i % 50);
    order.users = static_cast<int>(1 + i % 99);
    order.total = 49.5 * static_cast<double>(order.copies);
    order.commentLines = {"Please invoice in March."};
    order.cardType = "VISA Card";
    order.cardName = "CUSTOMER " + std::to_string(i);
    order.cardExpiry = "12/27";
    order.dateText = "12-Dec-2026";
    // Each order gets its own number: the base value plus 7·i.
    const auto lines = makeOrderMessage(order, 1'797'109'744u + static_cast<std::uint32_t>(i) * 7, Key);
    // Kinds is cycled by i % 5, so each shape makes up a fifth of the orders. The message id is
    // different for every order.
    return mailOfShape(Kinds[i % std::size(Kinds)], *lines, "<order-" + std::to_string(i) + "@example.com>");
}

// Run is the result of runCommand. When the spawn fails, the default Run is returned: zero times,
// zero memory and status -1.
struct Run {
    double seconds = 0;
    double cpuSeconds = 0; // user and system, the command's processes together
    // This is ru_maxrss as wait4 reports it, in KiB. The printouts divide it by 1024 to give MiB.
    long peakKiB = 0;
    // This is the exit code, or -1 when the spawn failed or the child did not exit normally (for
    // example, it was killed by a signal).
    int status = -1;
};

// Runs a shell command and waits for it; its wall time and its peak resident memory.
Run runCommand(const std::string &command)
{
    // The command goes through /bin/sh -c, so it can use pipes, redirection and exec.
    const char *argv[] = {"/bin/sh", "-c", command.c_str(), nullptr};
    const auto start = Clock::now();
    pid_t pid = 0;
    if (posix_spawn(&pid, "/bin/sh", nullptr, nullptr, const_cast<char **>(argv), environ) != 0)
        return {};
    int status = 0;
    rusage usage{};
    // wait4 both reaps the shell and fills usage with its resource counts. Together with the exec
    // in the commands, this means the measured process is the program itself rather than a waiting
    // shell.
    wait4(pid, &status, 0, &usage);
    // Each timeval is converted to seconds, for example 1 s plus 250000 µs gives 1.25.
    const auto seconds = [](const timeval &time) { return static_cast<double>(time.tv_sec) + time.tv_usec / 1e6; };
    return {std::chrono::duration<double>(Clock::now() - start).count(),
            seconds(usage.ru_utime) + seconds(usage.ru_stime), usage.ru_maxrss,
            WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

double median(std::vector<double> samples)
{
    std::sort(samples.begin(), samples.end());
    return samples[samples.size() / 2];
}

void writeFile(const fs::path &path, const std::string &bytes)
{
    // The parent directories are created first, so any nested path can be written.
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

void writeMbox(const fs::path &path, std::size_t orders)
{
    std::ofstream out(path, std::ios::binary);
    // Each order is wrapped on its own by mboxOf and appended, so the mbox grows with the order
    // count without holding every mail in memory.
    for (std::size_t i = 0; i < orders; ++i)
        out << mboxOf({orderMail(i)});
}

std::string quoted(const fs::path &path)
{
    // The path is wrapped in single quotes so that spaces survive the shell.
    return "'" + path.string() + "'";
}

// A Maildir of the orders, all in new/; its size in bytes.
std::uintmax_t writeMaildir(const fs::path &maildir, std::size_t orders)
{
    // A Maildir needs all three of new, cur and tmp, even though only new is filled.
    fs::create_directories(maildir / "new");
    fs::create_directories(maildir / "cur");
    fs::create_directories(maildir / "tmp");
    std::uintmax_t bytes = 0;
    for (std::size_t i = 0; i < orders; ++i) {
        const std::string mail = orderMail(i);
        bytes += mail.size();
        // The names are unique per i, for example i = 5 gives "1797109749.M5.bench".
        writeFile(maildir / "new" / (std::to_string(1'797'109'744 + i) + ".M" + std::to_string(i) + ".bench"), mail);
    }
    return bytes;
}

// The second baseline: nothing but the reading every decoder must do.
int readEveryFile(const char *folder)
{
    // A static 64 KiB buffer is reused for every file and every read, so the loop does no
    // allocation of its own.
    static char buffer[1 << 16];
    std::size_t total = 0;
    // The iteration is recursive, so files in new, cur and tmp are all read, as the cat baseline's
    // find does.
    for (const fs::directory_entry &entry : fs::recursive_directory_iterator(folder)) {
        if (!entry.is_regular_file())
            continue;
        const int fd = ::open(entry.path().c_str(), O_RDONLY | O_CLOEXEC);
        // A file that cannot be opened ends the loop with status 1.
        if (fd < 0)
            return 1;
        for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
            total += static_cast<std::size_t>(n);
        ::close(fd);
    }
    // The loop also returns 1 when no byte was read at all.
    return total > 0 ? 0 : 1;
}

std::string lineOf(char c)
{
    // Each line is 77 bytes: 76 copies of c and a newline.
    return std::string(76, c) + "\n";
}

// The hostile inputs whose peak memory the benchmark prints: a name, and the decoder's
// arguments for it; with write, each is written into dir.
std::vector<std::pair<std::string, std::string>> hostileInputs(const fs::path &dir, bool write)
{
    // This lambda shadows the file-scope writeFile. When write is false nothing reaches the disk,
    // and the call only rebuilds the names and arguments. The :: prefix reaches the real function.
    const auto writeFile = [write](const fs::path &path, const std::string &bytes) {
        if (write)
            ::writeFile(path, bytes);
    };
    std::vector<std::pair<std::string, std::string>> inputs;
    // Each part "--b\n\nx\n" is 7 bytes, so 6 MiB holds about 900,000 parts. A size of 0 leaves
    // just the header and the closing boundary.
    const auto tinyParts = [](std::size_t size) {
        std::string mail = "Subject: parts\nContent-Type: multipart/mixed; boundary=\"b\"\n\n";
        while (mail.size() < size)
            mail += "--b\n\nx\n";
        return mail + "--b--\n";
    };
    writeFile(dir / "parts6", tinyParts(write ? 6u << 20 : 0));
    inputs.push_back({"6 MiB of tiny parts", quoted(dir / "parts6")});
    writeFile(dir / "parts50", tinyParts(write ? 50u << 20 : 0));
    inputs.push_back({"50 MiB of tiny parts", quoted(dir / "parts50")});
    std::string header = "Subject: headers\n";
    // Each header line is 85 bytes, "X-Junk: " plus one of lineOf's lines, added until the header
    // passes 50 MiB.
    while (write && header.size() < (50u << 20))
        header += "X-Junk: " + lineOf('j');
    writeFile(dir / "header", header + "\nbody\n");
    inputs.push_back({"a header of 50 MiB", quoted(dir / "header")});
    std::string deep = "Subject: deep\n";
    // Each level opens a multipart with a new boundary inside a part of the level before, which
    // nests 20,000 levels deep.
    for (int level = 0; write && level < 20000; ++level)
        deep += "Content-Type: multipart/mixed; boundary=\"b" + std::to_string(level) + "\"\n\n--b"
                + std::to_string(level) + "\n";
    writeFile(dir / "deep", deep + "\nhello\n");
    inputs.push_back({"multiparts 20,000 deep", quoted(dir / "deep")});
    std::string html = "Subject: spam\nContent-Type: text/html\n\n";
    while (write && html.size() < (4u << 20) - 100)
        html += lineOf('&');
    writeFile(dir / "amp.eml", html);
    inputs.push_back({"HTML of 4 MiB of &", quoted(dir / "amp.eml")});
    std::string big = "Subject: big\nContent-Type: text/plain\n\n";
    while (write && big.size() < (4u << 20) - 100)
        big += lineOf('a');
    // The folder is created even when write is false, though the files in it are not.
    fs::create_directories(dir / "big");
    for (int i = 0; i < 120; ++i)
        writeFile(dir / "big" / ("m" + std::to_string(1000 + i)), big);
    inputs.push_back({"a folder of 120 messages of 4 MiB", quoted(dir / "big")});
    // The same tiny parts under each spelling of a multipart's header a MIME parser accepts.
    const std::pair<const char *, const char *> spellings[]{
        {"x_boundary=zz; boundary=b", "Content-Type: multipart/mixed; x_boundary=zz; boundary=b"},
        {"boundary*0=b", "Content-Type: multipart/mixed; boundary*0=b"},
        {"boundary*=us-ascii''b", "Content-Type: multipart/mixed; boundary*=us-ascii''b"},
        {"boundary = b", "Content-Type: multipart/mixed; boundary = b"},
        {"folded after =", "Content-Type: multipart/mixed; boundary=\n b"},
        {"decoy in a quoted parameter", "Content-Type: multipart/mixed; name=\"boundary=zz\"; boundary=b"},
        {"comment boundary=(c)b", "Content-Type: multipart/mixed; boundary=(c)b"},
        {"Content-Type : (blank before colon)", "Content-Type : multipart/mixed; boundary=b"},
    };
    // Each spelling gets its own file of 40 MiB of 7-byte parts, all using boundary b.
    for (std::size_t i = 0; i < std::size(spellings); ++i) {
        std::string mail = std::string("Subject: parts\n") + spellings[i].second + "\n\n";
        while (write && mail.size() < (40u << 20))
            mail += "--b\n\nx\n";
        const fs::path path = dir / ("spelled" + std::to_string(i));
        writeFile(path, mail + "--b--\n");
        inputs.push_back({std::string("40 MB of tiny parts, ") + spellings[i].first, quoted(path)});
    }
    std::string tinyHeaders = "Subject: headers\n";
    // There are 260,000 lines of 4 bytes, about 1 MB of header.
    for (int i = 0; write && i < 260000; ++i)
        tinyHeaders += "A:\n";
    writeFile(dir / "tiny-headers", tinyHeaders + "\nbody\n");
    inputs.push_back({"260,000 tiny header lines (1 MB)", quoted(dir / "tiny-headers")});
    for (int i = 0; i < 8; ++i)
        writeFile(dir / "tiny-headers-maildir" / "new" / ("m" + std::to_string(i)), tinyHeaders + "\nbody\n");
    inputs.push_back({"a Maildir of 8 such messages", quoted(dir / "tiny-headers-maildir")});
    std::string nearLimits = "Subject: near\nContent-Type: multipart/mixed; boundary=b\n\n";
    // Each of the 999 parts carries nine short header fields before a one-line body.
    for (int part = 0; write && part < 999; ++part)
        nearLimits += "--b\nX-A: 1\nX-B: 2\nX-C: 3\nX-D: 4\nX-E: 5\nX-F: 6\nX-G: 7\nX-H: 8\nX-I: 9\n\nx\n";
    for (int i = 0; i < 200; ++i)
        writeFile(dir / "near-limits" / "new" / ("m" + std::to_string(1000 + i)), nearLimits + "--b--\n");
    inputs.push_back({"a Maildir of 200 messages just inside the limits", quoted(dir / "near-limits")});
    // The 1 MiB line is built only when writing. Otherwise it is empty and the loop below is
    // skipped.
    const std::string line(write ? 1u << 20 : 0, 'L');
    std::string longLines = "Subject: lines\n\n";
    for (int i = 0; write && i < 40; ++i)
        longLines += line + "\n";
    writeFile(dir / "lines.mbox", "From a Sat Dec 12 21:10:00 2026\n" + longLines);
    // The argument ends in a pipe, so main feeds this mbox to the decoder on standard input.
    inputs.push_back({"an mbox of 40 lines of 1 MiB, through a pipe", "cat " + quoted(dir / "lines.mbox") + " |"});
    return inputs;
}

}

int main(int argc, char **argv)
{
    if (argc == 3 && std::string(argv[1]) == "--read-every-file")
        return readEveryFile(argv[2]);
    // The folder argument is required, and the order count defaults to 10,000.
    if ((argc == 3 || argc == 4) && std::string(argv[1]) == "--write-maildir") {
        writeMaildir(argv[2], argc == 4 ? std::strtoul(argv[3], nullptr, 10) : 10'000);
        return 0;
    }
    // strtoul turns a non-number into 0, which writes an empty Maildir.
    const std::size_t maildirOrders = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 10'000;
    const std::size_t largestMbox = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 100'000;
    const int repetitions = argc > 3 ? std::max(1, std::atoi(argv[3])) : 5;

    // mkdtemp replaces the XXXXXX in place, so pattern then names the directory it created.
    std::string pattern = (fs::temp_directory_path() / "brevato-decode-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data())) {
        std::perror("mkdtemp");
        return 1;
    }
    const fs::path dir = pattern;
    const fs::path maildir = dir / "Maildir";
    const std::uintmax_t bytes = writeMaildir(maildir, maildirOrders);

    // DECODER_PATH is a macro, put in single quotes for the shell.
    const std::string decoder = std::string("'") + DECODER_PATH + "'";
    // The canonical path of this binary lets the read loop run as its own process, measured like
    // the others.
    const std::string self = quoted(fs::canonical("/proc/self/exe"));
    const std::string cat = "find " + quoted(maildir) + " -type f -print0 | xargs -0 cat >/dev/null";
    // exec replaces the shell with the program, so the wall time, CPU time and peak memory that
    // wait4 reports belong to that program.
    const std::string loop = "exec " + self + " --read-every-file " + quoted(maildir);
    const std::string decode = "exec " + decoder + " --format jsonl " + quoted(maildir) + " >/dev/null";
    const fs::path ledger = dir / "orders.ledger";
    const std::string withLedger
        = "exec " + decoder + " --format jsonl --ledger " + quoted(ledger) + " " + quoted(maildir) + " >/dev/null";
    // All read from the page cache: one untimed run of each first.
    runCommand(cat);
    runCommand(loop);
    // This untimed run doubles as a check. A failing decoder stops the benchmark before any
    // timing.
    if (const Run check = runCommand(decode); check.status != 0) {
        std::fprintf(stderr, "decode_bench: the decoder failed on the Maildir (status %d)\n", check.status);
        return 1;
    }
    std::vector<double> catSeconds, loopSeconds, decodeSeconds, catCpu, loopCpu, decodeCpu, firstSeconds, againSeconds;
    // The three commands run in turns within each repetition, so they all see the same load.
    for (int i = 0; i < repetitions; ++i) {
        const Run catRun = runCommand(cat);
        const Run loopRun = runCommand(loop);
        const Run decodeRun = runCommand(decode);
        catSeconds.push_back(catRun.seconds);
        catCpu.push_back(catRun.cpuSeconds);
        loopSeconds.push_back(loopRun.seconds);
        loopCpu.push_back(loopRun.cpuSeconds);
        decodeSeconds.push_back(decodeRun.seconds);
        decodeCpu.push_back(decodeRun.cpuSeconds);
        // The daily routine: a first run records every order, the next finds them all seen.
        for (const char *suffix : {"", "-wal", "-shm"})
            fs::remove(ledger.string() + suffix);
        // The ledger and its -wal and -shm files were removed just above, so this first run
        // records every order from nothing. The run after it finds all of them already seen.
        firstSeconds.push_back(runCommand(withLedger).seconds);
        againSeconds.push_back(runCommand(withLedger).seconds);
    }
    const double catTime = median(catSeconds);
    const double loopTime = median(loopSeconds);
    const double decodeTime = median(decodeSeconds);
    // bytes is the total size of the written mail, the numerator of every MiB/s figure.
    const double mib = static_cast<double>(bytes) / (1 << 20);
    std::printf("decode_bench: Maildir of %zu orders (%.1f MiB, %zu kinds evenly), medians of %d runs\n", maildirOrders,
                mib, std::size(Kinds), repetitions);
    std::printf("  cat of every file      %7.3f s  %7.1f MiB/s  (baseline)   cpu %.3f s\n", catTime, mib / catTime,
                median(catCpu));
    std::printf("  read() loop, 1 buffer  %7.3f s  %7.1f MiB/s  (baseline)   cpu %.3f s\n", loopTime, mib / loopTime,
                median(loopCpu));
    // Each ratio is baseline time over decode time, so 1.0 means as fast as the baseline. For
    // example, cat 0.4 s and decode 1.0 s gives 0.40.
    std::printf("  decode to jsonl        %7.3f s  %7.1f MiB/s  ratio %.2f to cat (target >= 0.50), %.2f to the loop "
                "(target >= 0.30)   cpu %.3f s\n",
                decodeTime, mib / decodeTime, catTime / decodeTime, loopTime / decodeTime, median(decodeCpu));
    const double first = median(firstSeconds);
    const double again = median(againSeconds);
    // A ratio of 1.20 means the second run took 20% longer than the first.
    std::printf("  with --ledger: first run %.3f s, second run (all seen) %.3f s: ratio %.2f (target <= 1.20)\n", first,
                again, again / first);

    // The Maildir is no longer needed once its timings are printed.
    fs::remove_all(maildir);
    // The mbox grows tenfold from a tenth of the largest. With 100,000 as the largest, that gives
    // 10,000 and then 100,000. A largest below 10 makes the start 0, and the orders > 0 test then
    // skips the loop.
    for (std::size_t orders = largestMbox / 10; orders <= largestMbox && orders > 0; orders *= 10) {
        const fs::path mbox = dir / "orders.mbox";
        writeMbox(mbox, orders);
        const Run run = runCommand("exec " + decoder + " --format jsonl " + quoted(mbox) + " >/dev/null");
        std::printf("  mbox of %6zu orders (%6.1f MiB): peak RSS %6.1f MiB (target < 64), %.2f s, status %d\n", orders,
                    static_cast<double>(fs::file_size(mbox)) / (1 << 20), run.peakKiB / 1024.0, run.seconds,
                    run.status);
        // Each mbox is removed after its run, so only one is on disk at a time.
        fs::remove(mbox);
    }
    const fs::path hostile = dir / "hostile";
    fs::create_directories(hostile);
    // Written by a child: a child's peak memory as getrusage reports it includes that of
    // the process it was forked from, which must stay small.
    if (const pid_t writer = ::fork(); writer == 0) {
        hostileInputs(hostile, true);
        // std::_Exit ends the child without running atexit handlers or static destructors.
        std::_Exit(0);
    } else {
        ::waitpid(writer, nullptr, 0);
    }
    // The second call, with write false, only rebuilds the names and the decoder arguments for the
    // files the child wrote.
    for (const auto &[name, arguments] : hostileInputs(hostile, false)) {
        // Arguments ending in "|" are a command whose output the decoder reads on standard input.
        const Run run = runCommand(arguments.ends_with("|")
                                       ? arguments + " " + decoder + " --format jsonl - >/dev/null 2>&1"
                                       : "exec " + decoder + " --format jsonl " + arguments + " >/dev/null 2>&1");
        // Standard error is discarded too, since hostile inputs may make the decoder report
        // errors. The status is printed instead.
        std::printf("  %-45s peak RSS %6.1f MiB (target < 128), %.2f s, status %d\n", name.c_str(),
                    run.peakKiB / 1024.0, run.seconds, run.status);
    }
    // Removing dir also removes the hostile inputs and the ledger.
    fs::remove_all(dir);
    return 0;
}
