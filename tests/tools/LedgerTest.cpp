// The ledger across runs: each order reported once, copies marked across days, nothing
// recorded by a run that did not finish, two runs at once, a ledger that is no ledger,
// and nothing of the customer in the file.
#include "DecoderRun.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace {

namespace fs = std::filesystem;

class Ledger : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "brevato-ledger-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        ledger_ = (dir_ / "orders.ledger").string();
    }
    void TearDown() override { fs::remove_all(dir_); }

    // A message delivered into the Maildir, named by its arrival.
    void deliver(const std::string &name, const std::string &mail) { writeFile(dir_ / "Maildir/new" / name, mail); }

    DecoderRun decode(std::vector<std::string> extra = {})
    {
        DecoderCall call;
        call.arguments = {"--format", "jsonl", "--ledger", ledger_};
        call.arguments.insert(call.arguments.end(), extra.begin(), extra.end());
        call.arguments.push_back((dir_ / "Maildir").string());
        return runDecoder(call, dir_);
    }

    fs::path dir_;
    std::string ledger_;
};

std::string jsonValue(const std::string &object, const std::string &key)
{
    const std::size_t start = object.find("\"" + key + "\": ");
    if (start == std::string::npos)
        return "(missing)";
    const std::size_t valueStart = start + key.size() + 4;
    const std::size_t end = object.find(", \"", valueStart);
    return object.substr(valueStart, (end == std::string::npos ? object.size() - 1 : end) - valueStart);
}

TEST_F(Ledger, EachOrderIsReportedOnceOverAGrowingMaildir)
{
    deliver("1797109744.M1.host", orderMail(0, "<1@acme.example>"));
    deliver("1797113344.M2.host", orderMail(3600, "<2@acme.example>"));
    DecoderRun first = decode();
    EXPECT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(linesOf(first.out).size(), 2u) << first.out;

    // The mail program files the first message into cur/ and flags it; a third arrives.
    fs::create_directories(dir_ / "Maildir/cur");
    fs::rename(dir_ / "Maildir/new/1797109744.M1.host", dir_ / "Maildir/cur/1797109744.M1.host:2,S");
    deliver("1797116944.M3.host", orderMail(7200, "<3@acme.example>"));
    const DecoderRun second = decode();
    EXPECT_EQ(second.status, 0) << second.err;
    const std::vector<std::string> fresh = linesOf(second.out);
    ASSERT_EQ(fresh.size(), 1u) << second.out;
    EXPECT_EQ(jsonValue(fresh[0], "messageId"), "\"<3@acme.example>\"");
    EXPECT_EQ(jsonValue(fresh[0], "seen_before"), "null");

    // --all prints every order, those reported before with when that was.
    const DecoderRun all = decode({"--all"});
    const std::vector<std::string> every = linesOf(all.out);
    ASSERT_EQ(every.size(), 3u) << all.out;
    for (const std::string &order : every)
        EXPECT_TRUE(jsonValue(order, "seen_before").starts_with("\"20")) << order;
    EXPECT_EQ(decode().out, "");
}

TEST_F(Ledger, MondaysOrderMarksTuesdaysCopyAndALikelyRepeat)
{
    const std::vector<std::string> order = orderLines(0);
    deliver("1797109744.M1.host", orderMail(order, "<monday@acme.example>"));
    ASSERT_EQ(linesOf(decode().out).size(), 1u);
    const std::string monday = (dir_ / "Maildir/new/1797109744.M1.host").string();

    // Tuesday: the same order again in a message of its own, and a new order of the same
    // card, total and e-mail five minutes after Monday's. Monday's message has been
    // filed away: only the ledger knows it.
    fs::remove(dir_ / "Maildir/new/1797109744.M1.host");
    deliver("1797196144.M2.host", orderMail(order, "<tuesday@acme.example>"));
    deliver("1797196145.M3.host", orderMail(300, "<again@acme.example>", "second thoughts"));
    const DecoderRun tuesday = decode();
    const std::vector<std::string> orders = linesOf(tuesday.out);
    ASSERT_EQ(orders.size(), 2u) << tuesday.out;
    EXPECT_EQ(jsonValue(orders[0], "duplicate_of"), "\"" + monday + "\"");
    EXPECT_EQ(jsonValue(orders[0], "possible_duplicate"), "null");
    EXPECT_EQ(jsonValue(orders[1], "duplicate_of"), "null");
    EXPECT_EQ(jsonValue(orders[1], "possible_duplicate"), "\"" + monday + "\"");
}

TEST_F(Ledger, ARunThatDoesNotFinishRecordsNothing)
{
    deliver("1797109744.M1.host", orderMail(0, "<1@acme.example>"));
    ASSERT_EQ(decode().status, 0);
    const std::string before = readFile(ledger_);
    deliver("1797113344.M2.host", orderMail(3600, "<2@acme.example>"));

    // Killed while it waits for the last of its inputs, a pipe that never ends.
    const fs::path fifo = dir_ / "pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const Started killed = startDecoder({"--ledger", ledger_, (dir_ / "Maildir").string(), fifo.string()}, dir_, "k");
    const int writer
        = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC); // the decoder has read the Maildir and opened the pipe
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ::kill(killed.pid, SIGKILL);
    const DecoderRun gone = finishDecoder(killed);
    ::close(writer);
    EXPECT_EQ(gone.status, -1);
    EXPECT_EQ(readFile(ledger_), before);

    // Output that cannot be written: the orders are not recorded either.
    DecoderCall full;
    full.arguments = {"--ledger", ledger_, (dir_ / "Maildir").string()};
    full.standardOutput = "/dev/full";
    const DecoderRun failed = runDecoder(full, dir_);
    EXPECT_EQ(failed.status, 1);
    EXPECT_NE(failed.err.find("cannot write the orders"), std::string::npos) << failed.err;

    const DecoderRun again = decode();
    EXPECT_EQ(again.status, 0) << again.err;
    ASSERT_EQ(linesOf(again.out).size(), 1u) << again.out;
    EXPECT_EQ(jsonValue(again.out, "messageId"), "\"<2@acme.example>\"");
}

TEST_F(Ledger, ASecondRunAtOnceWaitsForTheFirst)
{
    deliver("1797109744.M1.host", orderMail(0, "<1@acme.example>"));
    ASSERT_EQ(decode({"--all"}).status, 0); // the ledger exists before the two start
    deliver("1797113344.M2.host", orderMail(3600, "<2@acme.example>"));

    const fs::path fifo = dir_ / "pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::vector<std::string> common{"--format", "jsonl", "--ledger", ledger_, (dir_ / "Maildir").string()};
    std::vector<std::string> withPipe = common;
    withPipe.push_back(fifo.string());
    const Started first = startDecoder(withPipe, dir_, "first");
    const int writer = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC); // the first holds the ledger now
    const Started second = startDecoder(common, dir_, "second");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const std::string piped = orderMail(7200, "<3@acme.example>");
    EXPECT_EQ(::write(writer, piped.data(), piped.size()), static_cast<ssize_t>(piped.size()));
    ::close(writer);

    const DecoderRun firstRun = finishDecoder(first);
    const DecoderRun secondRun = finishDecoder(second);
    EXPECT_EQ(firstRun.status, 0) << firstRun.err;
    EXPECT_EQ(secondRun.status, 0) << secondRun.err;
    EXPECT_EQ(linesOf(firstRun.out).size(), 2u) << firstRun.out;
    EXPECT_EQ(secondRun.out, ""); // it read the ledger as the first left it
}

TEST_F(Ledger, AFileThatIsNoLedgerOrIsDamagedIsRefusedAndLeftAsItIs)
{
    deliver("1797109744.M1.host", orderMail(0, "<1@acme.example>"));
    ASSERT_EQ(decode().status, 0);
    std::string damaged = readFile(ledger_);
    ASSERT_GT(damaged.size(), 8192u);
    for (std::size_t i = 4096; i < 8192; i += 7)
        damaged[i] = '\x5A';

    const std::vector<std::pair<std::string, std::string>> cases{
        {"Dear seller,\nthis is my shopping list.\n", "not a ledger of brevato-order-decode"},
        {damaged, "the ledger is damaged"},
    };
    for (const auto &[bytes, expected] : cases) {
        writeFile(ledger_, bytes);
        const DecoderRun run = decode();
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_NE(run.err.find(expected), std::string::npos) << run.err;
        EXPECT_EQ(linesOf(run.err).size(), 1u) << run.err;
        EXPECT_EQ(readFile(ledger_), bytes);
    }
}

TEST_F(Ledger, HoldsNothingOfTheCustomer)
{
    deliver("1797109744.M1.host", orderMail(0, "<1@acme.example>", "deliver to the back door"));
    ASSERT_EQ(decode().status, 0);
    std::string stored = readFile(ledger_);
    for (const char *suffix : {"-wal", "-shm"})
        stored += readFile(ledger_ + suffix);
    ASSERT_FALSE(stored.empty());
    for (const char *customer : {PayerCardDigits, "1111", "Ann Smith", "acme.example", "back door"})
        EXPECT_EQ(stored.find(customer), std::string::npos) << customer;
}

}
