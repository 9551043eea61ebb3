// The seller's batch: decoding a Maildir of orders to jsonl against cat reading the same
// files, in the same run; and the decoder's peak memory on one mbox of the same orders
// as it grows tenfold.
//   decode_bench [orders in the Maildir (10000)] [largest mbox (100000)] [repetitions (5)]
#include "MailShapes.h"
#include "mail/OrderMessage.h"

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

extern char **environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::uint32_t Key = 734651;

// The kinds a seller receives, evenly: the form's own raw lines and what mail programs make of them.
constexpr MailShape Kinds[] = {MailShape::FormMessage, MailShape::QuotedPrintable, MailShape::Base64,
                               MailShape::HtmlOnly, MailShape::QuotedReply};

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
    const auto lines = makeOrderMessage(order, 1'797'109'744u + static_cast<std::uint32_t>(i) * 7, Key);
    return mailOfShape(Kinds[i % std::size(Kinds)], *lines, "<order-" + std::to_string(i) + "@example.com>");
}

struct Run {
    double seconds = 0;
    double cpuSeconds = 0; // user and system, the command's processes together
    long peakKiB = 0;
    int status = -1;
};

// Runs a shell command and waits for it; its wall time and its peak resident memory.
Run runCommand(const std::string &command)
{
    const char *argv[] = {"/bin/sh", "-c", command.c_str(), nullptr};
    const auto start = Clock::now();
    pid_t pid = 0;
    if (posix_spawn(&pid, "/bin/sh", nullptr, nullptr, const_cast<char **>(argv), environ) != 0)
        return {};
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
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
    std::ofstream(path, std::ios::binary) << bytes;
}

void writeMbox(const fs::path &path, std::size_t orders)
{
    std::ofstream out(path, std::ios::binary);
    for (std::size_t i = 0; i < orders; ++i)
        out << mboxOf({orderMail(i)});
}

std::string quoted(const fs::path &path)
{
    return "'" + path.string() + "'";
}

}

int main(int argc, char **argv)
{
    const std::size_t maildirOrders = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 10'000;
    const std::size_t largestMbox = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 100'000;
    const int repetitions = argc > 3 ? std::max(1, std::atoi(argv[3])) : 5;

    std::string pattern = (fs::temp_directory_path() / "brevato-decode-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data())) {
        std::perror("mkdtemp");
        return 1;
    }
    const fs::path dir = pattern;
    const fs::path maildir = dir / "Maildir";
    fs::create_directories(maildir / "new");
    fs::create_directories(maildir / "cur");
    fs::create_directories(maildir / "tmp");
    std::uintmax_t bytes = 0;
    for (std::size_t i = 0; i < maildirOrders; ++i) {
        const std::string mail = orderMail(i);
        bytes += mail.size();
        writeFile(maildir / "new" / (std::to_string(1'797'109'744 + i) + ".M" + std::to_string(i) + ".bench"), mail);
    }

    const std::string decoder = std::string("'") + DECODER_PATH + "'";
    const std::string cat = "find " + quoted(maildir) + " -type f -print0 | xargs -0 cat >/dev/null";
    const std::string decode = decoder + " --format jsonl " + quoted(maildir) + " >/dev/null";
    // Both read from the page cache: one untimed run of each first.
    runCommand(cat);
    if (const Run check = runCommand(decode); check.status != 0) {
        std::fprintf(stderr, "decode_bench: the decoder failed on the Maildir (status %d)\n", check.status);
        return 1;
    }
    std::vector<double> catSeconds, decodeSeconds, catCpu, decodeCpu;
    for (int i = 0; i < repetitions; ++i) {
        const Run catRun = runCommand(cat);
        const Run decodeRun = runCommand(decode);
        catSeconds.push_back(catRun.seconds);
        catCpu.push_back(catRun.cpuSeconds);
        decodeSeconds.push_back(decodeRun.seconds);
        decodeCpu.push_back(decodeRun.cpuSeconds);
    }
    const double catTime = median(catSeconds);
    const double decodeTime = median(decodeSeconds);
    const double mib = static_cast<double>(bytes) / (1 << 20);
    std::printf("decode_bench: Maildir of %zu orders (%.1f MiB, %zu kinds evenly), medians of %d runs\n", maildirOrders,
                mib, std::size(Kinds), repetitions);
    std::printf("  cat of every file      %7.3f s  %7.1f MiB/s  (baseline)   cpu %.3f s\n", catTime, mib / catTime,
                median(catCpu));
    std::printf("  decode to jsonl        %7.3f s  %7.1f MiB/s  ratio %.2f (target >= 0.50)   cpu %.3f s\n", decodeTime,
                mib / decodeTime, catTime / decodeTime, median(decodeCpu));

    fs::remove_all(maildir);
    for (std::size_t orders = largestMbox / 10; orders <= largestMbox && orders > 0; orders *= 10) {
        const fs::path mbox = dir / "orders.mbox";
        writeMbox(mbox, orders);
        const Run run = runCommand("exec " + decoder + " --format jsonl " + quoted(mbox) + " >/dev/null");
        std::printf("  mbox of %6zu orders (%6.1f MiB): peak RSS %6.1f MiB (target < 64), %.2f s, status %d\n", orders,
                    static_cast<double>(fs::file_size(mbox)) / (1 << 20), run.peakKiB / 1024.0, run.seconds,
                    run.status);
        fs::remove(mbox);
    }
    fs::remove_all(dir);
    return 0;
}
