// 10,000 orders in a local Dovecot: read straight over IMAPS by the decoder, against the
// other way a seller would, copying the mailbox to a Maildir with mbsync (isync) and
// decoding that. Then a second direct run with nothing new. Not a test: it prints ratios
// against the baseline measured in the same run.
#include "DecoderRun.h"
#include "DovecotServer.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iostream>

namespace fs = std::filesystem;

namespace {

// Orders is both the number of orders delivered and the expected count in the printout.
constexpr int Orders = 10'000;

// Returns the wall-clock seconds that work took, measured with the steady clock.
double secondsOf(const std::function<void()> &work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The orders delivered as a Maildir transport delivers them, into the folder Dovecot serves.
void deliverOrders(const fs::path &maildir)
{
    // Dovecot serves the folder as a Maildir, which needs new, cur and tmp.
    for (const char *sub : {"new", "cur", "tmp"})
        fs::create_directories(maildir / sub);
    // Every order gets a file name and a message id numbered by i, so the 10,000 orders are
    // distinct.
    for (int i = 0; i < Orders; ++i)
        writeFile(maildir / "new" / ("1797100000." + std::to_string(i) + ".bench"),
                  orderMail(static_cast<std::uint32_t>(i), "<" + std::to_string(i) + "@bench.example>"));
    // When run as root, every entry in the tree and the folder itself are handed to the user
    // nobody.
    if (::geteuid() == 0) {
        const passwd *nobody = ::getpwnam("nobody");
        for (const auto &entry : fs::recursive_directory_iterator(maildir))
            ::chown(entry.path().c_str(), nobody->pw_uid, nobody->pw_gid);
        ::chown(maildir.c_str(), nobody->pw_uid, nobody->pw_gid);
    }
}

}

int main()
{
    std::string pattern = (fs::temp_directory_path() / "brevato-imap-bench-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
        return 1;
    const fs::path dir = pattern;
    // The owner keeps full access, and group and others may only traverse the directory to reach
    // served.
    fs::permissions(dir, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    const fs::path served = dir / "served";
    deliverOrders(served);
    // The server is set up to serve the delivered folder.
    DovecotServer dovecot({true, served.string()});
    std::string why;
    // If the server fails to start, the reason it gave is printed and the benchmark stops.
    if (!dovecot.start(&why)) {
        std::cerr << why << "\n";
        return 1;
    }
    const fs::path password = dir / "password";
    // The password goes to a file readable only by its owner. Both the decoder (--password-file)
    // and mbsync (PassCmd) read it from there.
    writeFile(password, std::string(DovecotServer::Password) + "\n");
    ::chmod(password.c_str(), 0600);
    // The '@' in the user name is written as %40, so the URL's own '@' still separates the user
    // from the host.
    const std::string mailbox
        = "imaps://orders%40example.com@localhost:" + std::to_string(dovecot.imapsPort()) + "/INBOX";
    // Dovecot indexes the Maildir on the first look; neither way should pay for that.
    dovecot.doveadm(std::string("index -u ") + DovecotServer::User + " INBOX");

    DecoderCall direct;
    direct.arguments = {"--format",
                        "jsonl",
                        "--ledger",
                        (dir / "direct.ledger").string(),
                        "--password-file",
                        password.string(),
                        "--ca-file",
                        dovecot.certificatePath(),
                        mailbox};
    direct.standardOutput = (dir / "direct.jsonl").string();
    DecoderRun first;
    // The first run records every order in direct.ledger.
    const double directSeconds = secondsOf([&] { first = runDecoder(direct, dir); });
    // The second run uses the same ledger, so it should find nothing new. Its output goes to a
    // separate file so that the two can be counted apart.
    direct.standardOutput = (dir / "second.jsonl").string();
    DecoderRun second;
    const double secondSeconds = secondsOf([&] { second = runDecoder(direct, dir); });

    const fs::path copy = dir / "copy";
    fs::create_directories(copy);
    // The mbsync config pulls INBOX from the server's IMAPS port into a Maildir under copy,
    // checking the server certificate.
    std::ofstream(dir / "mbsyncrc") << "IMAPAccount bench\nHost localhost\nPort " << dovecot.imapsPort() << "\nUser "
                                    << DovecotServer::User << "\nPassCmd \"cat " << password.string()
                                    << "\"\nSSLType IMAPS\nCertificateFile " << dovecot.certificatePath()
                                    << "\n\nIMAPStore remote\nAccount bench\n\nMaildirStore local\nPath "
                                    << copy.string() << "/\nInbox " << (copy / "INBOX").string()
                                    << "\n\nChannel bench\nFar :remote:\nNear :local:\nPatterns INBOX\nCreate Near\n"
                                       "Sync Pull\nSyncState *\n";
    int mbsyncStatus = 0;
    // The status is std::system's raw return value, printed as it stands.
    const double copySeconds = secondsOf(
        [&] { mbsyncStatus = std::system(("mbsync -q -c " + (dir / "mbsyncrc").string() + " bench").c_str()); });
    DecoderCall fromCopy;
    // The copy gets its own ledger, so decoding it starts from nothing, as the first direct run
    // did.
    fromCopy.arguments = {"--format", "jsonl", "--ledger", (dir / "copy.ledger").string(), (copy / "INBOX").string()};
    fromCopy.standardOutput = (dir / "copy.jsonl").string();
    DecoderRun copied;
    const double decodeSeconds = secondsOf([&] { copied = runDecoder(fromCopy, dir); });

    // Orders are counted as lines of the jsonl output.
    const auto orders = [](const fs::path &file) { return linesOf(readFile(file)).size(); };
    std::printf("orders: direct %zu, copied %zu (of %d); exit %d/%d/%d, mbsync %d\n", orders(dir / "direct.jsonl"),
                orders(dir / "copy.jsonl"), Orders, first.status, second.status, copied.status, mbsyncStatus);
    std::printf("direct over IMAPS:   %.2f s, peak RSS %.1f MiB\n", directSeconds, first.peakKiB / 1024.0);
    std::printf("mbsync then decode:  %.2f s (%.2f s copy + %.2f s decode, peak RSS %.1f MiB)\n",
                copySeconds + decodeSeconds, copySeconds, decodeSeconds, copied.peakKiB / 1024.0);
    // A ratio below 1 means reading over IMAPS beat copying then decoding.
    std::printf("ratio direct / copy-then-decode: %.2fx (goal: at most 1.0x)\n",
                directSeconds / (copySeconds + decodeSeconds));
    std::printf("second direct run, nothing new: %.2f s (goal: under 1 s), %zu orders printed\n", secondSeconds,
                orders(dir / "second.jsonl"));
    fs::remove_all(dir);
    return 0;
}
