// The decoder reading an order mailbox over IMAP from a real Dovecot: each order once
// across runs, the mailbox left as it was unless asked and only once the run is recorded,
// and every way a run can fail giving one line, reading nothing it should not, and the
// next run picking up where it should.
#include "DecoderRun.h"
#include "DovecotServer.h"
#include "InterruptingProxy.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <thread>

namespace {

namespace fs = std::filesystem;

// The Message-IDs of the orders a run printed, in order: "<3@acme.example>" is "3".
std::vector<std::string> orderIds(const DecoderRun &run)
{
    std::vector<std::string> ids;
    for (const std::string &line : linesOf(run.out)) {
        const std::string id = jsonValue(line, "messageId");
        ids.push_back(id.size() > 4 ? id.substr(2, id.find('@') - 2) : id);
    }
    return ids;
}

using Ids = std::vector<std::string>;

std::string order(int n, const std::string &comment = "")
{
    return orderMail(static_cast<std::uint32_t>(n * 60), "<" + std::to_string(n) + "@acme.example>", comment);
}

// Declared ahead because Scenario holds a callback taking the fixture, while the fixture is itself
// parameterised on Scenario.
class ImapMailboxTest;

// The name is both the test's name and, through SetUp, the IMAP folder the scenario delivers to
// and reads. Each scenario therefore works in a folder of its own on the one shared server.
struct Scenario {
    const char *name;
    std::function<void(ImapMailboxTest &)> run;
};

class ImapMailboxTest : public ::testing::TestWithParam<Scenario> {
public:
    static void SetUpTestSuite()
    {
        // One server serves the whole suite. When it cannot start, server_ is emptied and the
        // reason kept, so each test fails in SetUp with that reason instead of the suite failing
        // as a whole.
        server_ = std::make_unique<DovecotServer>(DovecotServer::Options{});
        std::string why;
        if (!server_->start(&why)) {
            server_.reset();
            startFailure_ = why;
        }
    }
    static void TearDownTestSuite() { server_.reset(); }

    void SetUp() override
    {
        // Stops the test before its scenario runs if the suite's server did not start, reporting
        // why.
        ASSERT_TRUE(server_) << startFailure_;
        std::string pattern = (fs::temp_directory_path() / "brevato-imap-XXXXXX").string();
        // mkdtemp overwrites the XXXXXX in place, so after success the pattern string holds the
        // directory's real name.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        folder_ = GetParam().name;
        passwordFile_ = (dir_ / "password").string();
        // Made 0600 just below, since the decoder refuses a password file others can read (see
        // PasswordFileReadableByOthers).
        writeFile(passwordFile_, std::string(DovecotServer::Password) + "\n");
        ::chmod(passwordFile_.c_str(), 0600);
    }
    void TearDown() override { fs::remove_all(dir_); }

    DovecotServer &server() { return *server_; }
    void deliver(const std::string &mail) { ASSERT_TRUE(server().deliver(mail, folder_)) << server().log(); }
    std::string flags() { return server().flags(folder_); }

    std::string url(std::uint16_t port, const std::string &scheme = "imaps", const std::string &host = "localhost")
    {
        return scheme + "://orders%40example.com@" + host + ":" + std::to_string(port) + "/" + folder_;
    }

    // The seller's routine: the ledger, the password file, the server's certificate trusted.
    std::vector<std::string> arguments(const std::string &mailbox, std::vector<std::string> extra = {})
    {
        // The ledger lies in the test's own directory: runs within one scenario share it, and no
        // two scenarios do.
        std::vector<std::string> all
            = {"--format",        "jsonl",       "--ledger",  (dir_ / "orders.ledger").string(),
               "--password-file", passwordFile_, "--ca-file", server().certificatePath()};
        all.insert(all.end(), extra.begin(), extra.end());
        // The mailbox goes last, after any extra options.
        all.push_back(mailbox);
        return all;
    }
    DecoderRun decode(std::vector<std::string> extra = {}, const std::string &mailbox = "")
    {
        DecoderCall call;
        // An empty mailbox means the real server's IMAPS port, with no proxy between.
        call.arguments = arguments(mailbox.empty() ? url(server().imapsPort()) : mailbox, std::move(extra));
        return runDecoder(call, dir_);
    }

    // Reads what no run has: one line, no order, the mailbox as it was.
    void expectRefusedWith(const DecoderRun &run, const std::string &reason)
    {
        // A refused run exits 1 and prints no order. It gives exactly one error line, naming the
        // reason and saying that nothing was read.
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, "");
        ASSERT_EQ(linesOf(run.err).size(), 1u) << run.err;
        EXPECT_NE(run.err.find(reason), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("nothing read"), std::string::npos) << run.err;
    }

    // Two small orders, one large, one small: a connection that fails after a few dozen
    // kilobytes fails while the third is on its way.
    void deliverOrdersAroundALargeOne()
    {
        deliver(order(1));
        deliver(order(2));
        // At 300 KiB, order 3 is far beyond BytesIntoTheLargeOrder, so a proxy interrupting after
        // 80 KiB does so while order 3 is on its way, with orders 1 and 2 already through.
        deliver(order(3, std::string(300 * 1024, 'x')));
        deliver(order(4));
    }
    // The byte count handed to each InterruptingProxy below, chosen to fall inside order 3's
    // fetch.
    static constexpr std::uint64_t BytesIntoTheLargeOrder = 80 * 1024;

    fs::path dir_;
    std::string folder_;
    std::string passwordFile_;

private:
    // Static so that one server outlives each test and is shared by every scenario of the suite.
    static inline std::unique_ptr<DovecotServer> server_;
    static inline std::string startFailure_;
};

TEST_P(ImapMailboxTest, Scenario)
{
    // Each instantiated test runs its scenario's lambda against this fixture.
    GetParam().run(*this);
}

const Scenario scenarios[] = {
    {"OrdersReadOnceAcrossRunsWithNewMailBetween",
     [](ImapMailboxTest &t) {
         t.deliver(order(1));
         t.deliver(order(2));
         const DecoderRun first = t.decode();
         EXPECT_EQ(first.status, 0) << first.err;
         EXPECT_EQ(orderIds(first), (Ids{"1", "2"}));
         t.deliver(order(3));
         // The ledger from the first run leaves only order 3 new.
         const DecoderRun second = t.decode();
         EXPECT_EQ(orderIds(second), (Ids{"3"})) << second.err;
         // Nothing new is nothing fetched: even --all, which shows what was read, shows nothing.
         const DecoderRun third = t.decode({"--all"});
         EXPECT_EQ(third.status, 0) << third.err;
         EXPECT_EQ(third.out, "");
         // Examined, never selected: nothing flagged, still recent.
         EXPECT_EQ(t.flags().find("Seen"), std::string::npos) << t.flags();
         EXPECT_NE(t.flags().find("\\Recent"), std::string::npos) << t.flags();
     }},
    {"ChangedUidValidityReadsTheFolderAgainAndPrintsNothingTwice",
     [](ImapMailboxTest &t) {
         t.deliver(order(1));
         t.deliver(order(2));
         EXPECT_EQ(orderIds(t.decode()), (Ids{"1", "2"}));
         // A new UIDVALIDITY makes the folder's old UIDs meaningless to the decoder, so it must
         // read the folder again.
         ASSERT_TRUE(t.server().doveadm(std::string("mailbox update -u ") + DovecotServer::User
                                        + " --uid-validity 4242 " + t.folder_));
         t.deliver(order(3));
         // --all shows what was read: the whole folder again, the first two known to the ledger.
         const DecoderRun again = t.decode({"--all"});
         ASSERT_EQ(orderIds(again), (Ids{"1", "2", "3"})) << again.err;
         const std::vector<std::string> lines = linesOf(again.out);
         EXPECT_NE(jsonValue(lines[0], "seen_before"), "null");
         EXPECT_NE(jsonValue(lines[1], "seen_before"), "null");
         EXPECT_EQ(jsonValue(lines[2], "seen_before"), "null");
         // The source names the new UIDVALIDITY, 4242, with the UID.
         EXPECT_NE(jsonValue(lines[2], "source").find(";UIDVALIDITY=4242/;UID="), std::string::npos) << lines[2];
         // The --all run recorded order 3, so a plain run now finds nothing new.
         EXPECT_EQ(t.decode().out, "");
     }},
    {"MarksSeenAndMovesOnlyOnceTheRunIsRecorded",
     [](ImapMailboxTest &t) {
         t.deliver(order(1));
         // A message holding no order sits between the orders and takes UID 2.
         t.deliver("From: someone@example.com\nSubject: a question\n\nNo order here.\n");
         t.deliver(order(2));
         DecoderCall unwritable;
         unwritable.arguments = t.arguments(t.url(t.server().imapsPort()), {"--mark-seen"});
         // Writing to /dev/full fails, so the run ends with status 1 before it is recorded, and
         // --mark-seen must not have flagged anything.
         unwritable.standardOutput = "/dev/full";
         EXPECT_EQ(runDecoder(unwritable, t.dir_).status, 1);
         EXPECT_EQ(t.flags().find("Seen"), std::string::npos) << "marked though not recorded:\n" << t.flags();

         const DecoderRun marked = t.decode({"--mark-seen"});
         EXPECT_EQ(orderIds(marked), (Ids{"1", "2"}));
         // The orders, not the message that held none.
         EXPECT_EQ(linesOf(t.flags()),
                   (std::vector<std::string>{"uid=1 flags=\\Seen", "uid=2 flags=", "uid=3 flags=\\Seen"}));

         t.deliver(order(3));
         const DecoderRun moved = t.decode({"--move-to", "Done"});
         EXPECT_EQ(orderIds(moved), (Ids{"3"})) << moved.err;
         EXPECT_EQ(moved.status, 0) << moved.err;
         // In the empty Done folder, the moved order 3 is UID 1, and its copy in the source folder
         // is left flagged \Deleted.
         EXPECT_NE(t.server().flags("Done").find("uid=1 "), std::string::npos) << t.server().flags("Done");
         EXPECT_NE(linesOf(t.flags()).back().find("\\Deleted"), std::string::npos) << t.flags();
     }},
    {"RunKilledMidFetchLeavesNothingAndTheNextRunReadsItAll",
     [](ImapMailboxTest &t) {
         t.deliverOrdersAroundALargeOne();
         InterruptingProxy proxy(t.server().imapsPort(), ImapMailboxTest::BytesIntoTheLargeOrder,
                                 InterruptingProxy::After::Stall);
         const Started started = startDecoder(t.arguments(t.url(proxy.port())), t.dir_, "killed");
         ASSERT_TRUE(proxy.waitUntilInterrupted(20000));
         std::this_thread::sleep_for(std::chrono::milliseconds(200));
         ::kill(started.pid, SIGKILL);
         // A process ended by a signal is reported as status -1.
         EXPECT_EQ(finishDecoder(started).status, -1);
         const DecoderRun rerun = t.decode();
         EXPECT_EQ(rerun.status, 0) << rerun.err;
         // The killed run printed nothing that reached the ledger, so every order is read again,
         // and none is flagged.
         EXPECT_EQ(orderIds(rerun), (Ids{"1", "2", "3", "4"}));
         EXPECT_EQ(t.flags().find("Seen"), std::string::npos) << t.flags();
     }},
    {"ConnectionClosedOrSilentMidFetchKeepsWhatWasReadForTheNextRun",
     [](ImapMailboxTest &t) {
         t.deliverOrdersAroundALargeOne();
         struct Fault {
             InterruptingProxy::After after;
             std::string says;
         };
         for (const Fault &fault :
              {Fault{InterruptingProxy::After::Cut, "the connection to the server was lost"},
               Fault{InterruptingProxy::After::Stall, "no answer from the server for 2 seconds"}}) {
             SCOPED_TRACE(fault.says);
             const fs::path ledger = t.dir_ / "orders.ledger";
             // Each fault starts from an empty ledger; otherwise the first fault's rerun would
             // leave nothing for the second to read.
             fs::remove(ledger);
             InterruptingProxy proxy(t.server().imapsPort(), ImapMailboxTest::BytesIntoTheLargeOrder, fault.after);
             // The two-second timeout is what the stall's message reports.
             const DecoderRun broken = t.decode({"--timeout", "2"}, t.url(proxy.port()));
             EXPECT_EQ(broken.status, 1);
             // Orders 1 and 2 came through whole before the fault. They are printed, and the rerun
             // below shows that they were also recorded even though the run failed.
             EXPECT_EQ(orderIds(broken), (Ids{"1", "2"}));
             ASSERT_EQ(linesOf(broken.err).size(), 1u) << broken.err;
             EXPECT_NE(broken.err.find(fault.says), std::string::npos) << broken.err;
             EXPECT_NE(broken.err.find("stopped at message UID 3 of 4"), std::string::npos) << broken.err;
             const DecoderRun rerun = t.decode();
             EXPECT_EQ(rerun.status, 0) << rerun.err;
             EXPECT_EQ(orderIds(rerun), (Ids{"3", "4"}));
         }
     }},
    {"MessageRemovedBetweenListingAndFetching",
     [](ImapMailboxTest &t) {
         t.deliver(order(1));
         // Here order 2 is the large one, so the proxy stalls during UID 2 while UID 3 is listed
         // but not yet fetched.
         t.deliver(order(2, std::string(300 * 1024, 'x')));
         t.deliver(order(3));
         InterruptingProxy proxy(t.server().imapsPort(), ImapMailboxTest::BytesIntoTheLargeOrder,
                                 InterruptingProxy::After::Stall);
         const Started started = startDecoder(t.arguments(t.url(proxy.port())), t.dir_, "removed");
         ASSERT_TRUE(proxy.waitUntilInterrupted(20000));
         // Listed, not yet fetched: another mail program removes it now.
         ASSERT_TRUE(
             t.server().doveadm(std::string("expunge -u ") + DovecotServer::User + " mailbox " + t.folder_ + " uid 3"));
         // Lets the held connection go on, so the decoder reaches the expunged UID 3.
         proxy.release();
         const DecoderRun run = finishDecoder(started);
         EXPECT_EQ(run.status, 1);
         EXPECT_EQ(orderIds(run), (Ids{"1", "2"}));
         ASSERT_EQ(linesOf(run.err).size(), 1u) << run.err;
         EXPECT_NE(run.err.find(";UID=3: removed from the server before it could be read"), std::string::npos)
             << run.err;
         t.deliver(order(4));
         const DecoderRun next = t.decode();
         EXPECT_EQ(next.status, 0) << next.err;
         // Orders 1 and 2 were recorded and the removed UID 3 is gone, so only the new order 4 is
         // read.
         EXPECT_EQ(orderIds(next), (Ids{"4"}));
     }},
    {"WrongPassword",
     [](ImapMailboxTest &t) {
         t.deliver(order(1));
         writeFile(t.passwordFile_, "not the password\n");
         t.expectRefusedWith(t.decode(), "the server refused the login of orders@example.com");
     }},
    {"UntrustedCertificate",
     [](ImapMailboxTest &t) {
         t.deliver(order(1));
         DecoderCall call;
         call.arguments = t.arguments(t.url(t.server().imapsPort()));
         // Erases "--ca-file" and its path, which run up to the mailbox, the last argument.
         call.arguments.erase(std::find(call.arguments.begin(), call.arguments.end(), "--ca-file"),
                              call.arguments.end() - 1);
         t.expectRefusedWith(runDecoder(call, t.dir_), "certificate is not accepted: The certificate is NOT trusted");
         // Trusted, but made out for another name than the one dialled.
         t.expectRefusedWith(t.decode({}, t.url(t.server().imapsPort(), "imaps", "127.0.0.1")), "does not match");
     }},
    {"ServerWithoutStartTls",
     [](ImapMailboxTest &t) {
         // A second server of this scenario's own, started with its own options and serving plain
         // IMAP.
         DovecotServer plain({false, {}});
         std::string why;
         ASSERT_TRUE(plain.start(&why)) << why;
         ASSERT_TRUE(plain.deliver(order(1), t.folder_));
         const std::string mailbox = t.url(plain.imapPort(), "imap");
         // A plain imap URL without STARTTLS is refused unless --unsafe-clear-text allows clear
         // text.
         t.expectRefusedWith(t.decode({}, mailbox), "the server does not offer STARTTLS");
         const DecoderRun unsafe = t.decode({"--unsafe-clear-text"}, mailbox);
         EXPECT_EQ(orderIds(unsafe), (Ids{"1"})) << unsafe.err;
     }},
    {"MessageOverTheSizeLimitAmongGoodOnes",
     [](ImapMailboxTest &t) {
         t.deliver(order(1));
         std::string huge = "From: flood@example.com\nSubject: headers\n";
         // Header lines of about 220 bytes are added until the headers pass 1 MiB plus 4 KiB. This
         // message, UID 2, is reported on its own line while orders 1 and 2 on either side are
         // still read.
         for (int i = 0; huge.size() < (1u << 20) + 4096; ++i)
             huge += "X-Filler-" + std::to_string(i) + ": " + std::string(200, 'h') + "\n";
         t.deliver(huge + "\nbody\n");
         t.deliver(order(2));
         const DecoderRun run = t.decode();
         EXPECT_EQ(run.status, 1);
         EXPECT_EQ(orderIds(run), (Ids{"1", "2"}));
         ASSERT_EQ(linesOf(run.err).size(), 1u) << run.err;
         EXPECT_NE(run.err.find(";UID=2: "), std::string::npos) << run.err;
         EXPECT_NE(run.err.find("header"), std::string::npos) << run.err;
     }},
    {"PasswordFileReadableByOthers",
     [](ImapMailboxTest &t) {
         t.deliver(order(1));
         ::chmod(t.passwordFile_.c_str(), 0644);
         // A password file of mode 0644 is reported as "mode 644".
         t.expectRefusedWith(t.decode(), "readable by others (mode 644)");
     }},
    {"PasswordFromNetrc",
     [](ImapMailboxTest &t) {
         t.deliver(order(1));
         const fs::path home = t.dir_ / "home";
         // An entry for another machine with a wrong password comes first, and the localhost entry
         // spans lines with a quoted password holding a space. The run succeeds only if the
         // decoder takes the localhost entry whole.
         writeFile(home / ".netrc", "machine elsewhere.example login orders@example.com password wrong\n"
                                    "machine localhost\n  login orders@example.com\n  password \"open sesame\"\n");
         const char *const realHome = std::getenv("HOME");
         // HOME is saved so it can be set back once both runs have used the test's home.
         const std::string savedHome = realHome ? realHome : "";
         ::setenv("HOME", home.c_str(), 1);
         DecoderCall call;
         // No --password-file and no --ledger: the password can come only from .netrc.
         call.arguments
             = {"--format", "jsonl", "--ca-file", t.server().certificatePath(), t.url(t.server().imapsPort())};
         ::chmod((home / ".netrc").c_str(), 0600);
         const DecoderRun run = runDecoder(call, t.dir_);
         ::chmod((home / ".netrc").c_str(), 0640);
         // The same call with .netrc at 0640 must be refused.
         const DecoderRun shared = runDecoder(call, t.dir_);
         ::setenv("HOME", savedHome.c_str(), 1);
         EXPECT_EQ(run.status, 0) << run.err;
         EXPECT_EQ(orderIds(run), (Ids{"1"}));
         t.expectRefusedWith(shared, ".netrc: readable by others (mode 640)");
     }},
    {"OAuthBearerTokenOverStartTls",
     [](ImapMailboxTest &t) {
         t.deliver(order(1));
         const std::string tokenFile = (t.dir_ / "token").string();
         writeFile(tokenFile, std::string(DovecotServer::Token) + "\n");
         ::chmod(tokenFile.c_str(), 0600);
         DecoderCall call;
         // The plain imap port with a token file instead of a password: the login uses the token,
         // and the scenario's name says it happens over STARTTLS, with --ca-file trusting the
         // server.
         call.arguments = {"--format",
                           "jsonl",
                           "--oauth2-token-file",
                           tokenFile,
                           "--ca-file",
                           t.server().certificatePath(),
                           t.url(t.server().imapPort(), "imap")};
         const DecoderRun run = runDecoder(call, t.dir_);
         EXPECT_EQ(run.status, 0) << run.err;
         EXPECT_EQ(orderIds(run), (Ids{"1"}));
     }},
};

// Each test is named after its scenario's name.
INSTANTIATE_TEST_SUITE_P(Dovecot, ImapMailboxTest, ::testing::ValuesIn(scenarios),
                         [](const ::testing::TestParamInfo<Scenario> &info) { return std::string(info.param.name); });

}
