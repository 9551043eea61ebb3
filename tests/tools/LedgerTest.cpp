// The ledger across runs: each order reported once, copies marked across days, nothing
// recorded by a run that did not finish, two runs at once, a ledger that is no ledger,
// nothing of the customer in the file, nothing that helps toward a card number, and a
// file that is the seller's alone.
#include "BuildConfig.h"
#include "DecoderRun.h"
#include "decode/LedgerKeys.h"
#include "decode/OrderDecoder.h"

#include <glib.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <regex>
#include <set>
#include <thread>

namespace {

namespace fs = std::filesystem;

// Waits until a background run has written the text into the file; false after 30 s.
bool waitForText(const fs::path &file, const std::string &text)
{
    for (int tries = 0; tries < 3000; ++tries) {
        if (readFile(file).find(text) != std::string::npos)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// The writing end of the pipe a background run reads, once that run has opened it; -1
// when the run ends first (it found no use for the ledger) or after 30 s.
int openWhenRead(const fs::path &fifo, int pid)
{
    for (int tries = 0; tries < 3000; ++tries) {
        const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (writer >= 0) {
            ::fcntl(writer, F_SETFL, ::fcntl(writer, F_GETFL) & ~O_NONBLOCK);
            return writer;
        }
        const std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
        const std::size_t state = stat.rfind(") ");
        if (errno != ENXIO || state == std::string::npos || stat[state + 2] == 'Z')
            return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
}

// Every value of every row of every table of the ledger (the schema included), read as
// SQLite reads it, the -wal file too; the run times left out when withoutRunTimes.
std::vector<std::vector<std::string>> ledgerRows(const std::string &path, bool withoutRunTimes)
{
    sqlite3 *db = nullptr;
    std::vector<std::vector<std::string>> rows;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        ADD_FAILURE() << "cannot open " << path;
        return rows;
    }
    const auto query = [&](const std::string &sql, bool tableNames) {
        std::vector<std::string> names;
        sqlite3_stmt *statement = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
        while (sqlite3_step(statement) == SQLITE_ROW) {
            std::vector<std::string> row;
            for (int column = 0; column < sqlite3_column_count(statement); ++column) {
                if (withoutRunTimes && std::string(sqlite3_column_name(statement, column)) == "reported")
                    continue;
                const auto *bytes = static_cast<const char *>(sqlite3_column_blob(statement, column));
                const std::string value(bytes ? bytes : "",
                                        static_cast<std::size_t>(sqlite3_column_bytes(statement, column)));
                row.push_back(sqlite3_column_type(statement, column) == SQLITE_INTEGER ? "int " + value : value);
            }
            if (tableNames)
                names.push_back(row.at(0));
            rows.push_back(row);
        }
        sqlite3_finalize(statement);
        return names;
    };
    for (const std::string &table :
         query("SELECT name, type, sql FROM sqlite_schema WHERE type = 'table' ORDER BY name", true))
        query("SELECT * FROM \"" + table + "\" ORDER BY rowid", false);
    sqlite3_close(db);
    return rows;
}

bool luhnValid(const std::string &digits)
{
    int sum = 0;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        int digit = digits[digits.size() - 1 - i] - '0';
        if (i % 2 == 1)
            digit = digit * 2 > 9 ? digit * 2 - 9 : digit * 2;
        sum += digit;
    }
    return sum % 10 == 0;
}

// The card numbers that a card printed as "411111******1111" may be: Luhn's check keeps
// one in ten of the million fillings.
std::vector<std::string> cardsBehind(const std::string &masked)
{
    const std::size_t first = masked.find('*');
    const std::size_t hidden = masked.find_last_of('*') + 1 - first;
    std::vector<std::string> cards;
    std::string card = masked;
    for (long filling = 0; filling < 1'000'000; ++filling) {
        std::string digits = std::to_string(filling);
        digits.insert(0, hidden - digits.size(), '0');
        card.replace(first, hidden, digits);
        if (luhnValid(card))
            cards.push_back(card);
    }
    return cards;
}

std::string withoutMessageId(std::string mail)
{
    const std::size_t start = mail.find("Message-Id: ");
    if (start != std::string::npos)
        mail.erase(start, mail.find('\n', start) + 1 - start);
    return mail;
}

std::string joined(const std::vector<std::string> &lines)
{
    std::string text;
    for (const std::string &line : lines)
        text += line + "\n";
    return text;
}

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

TEST_F(Ledger, ARunThatDoesNotFinishRecordsNothingAndLocksNoOneOut)
{
    // The first run of a new ledger too: what it leaves must be taken up by the next.
    enum class Stop { Killed, OutputOnAFullDisk };
    const struct {
        const char *name;
        bool ledgerBefore;
        Stop stop;
    } cases[] = {
        {"killed, new ledger", false, Stop::Killed},
        {"killed, ledger of an earlier run", true, Stop::Killed},
        {"full disk, new ledger", false, Stop::OutputOnAFullDisk},
        {"full disk, ledger of an earlier run", true, Stop::OutputOnAFullDisk},
    };
    int round = 0;
    for (const auto &row : cases) {
        SCOPED_TRACE(row.name);
        ledger_ = (dir_ / ("orders-" + std::to_string(++round) + ".ledger")).string();
        fs::remove_all(dir_ / "Maildir");
        deliver("1797109744.M1.host", orderMail(0, "<1@acme.example>"));
        if (row.ledgerBefore) {
            ASSERT_EQ(decode().status, 0);
        }
        deliver("1797113344.M2.host", orderMail(3600, "<2@acme.example>"));

        const std::vector<std::string> arguments{"--ledger", ledger_, (dir_ / "Maildir").string()};
        if (row.stop == Stop::Killed) {
            // Killed while it waits for its last input, a pipe, once it has printed both
            // orders: the message without one that follows them has given its error line.
            const fs::path fifo = dir_ / ("pipe-" + std::to_string(round));
            ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
            writeFile(dir_ / "no-order.eml", "Subject: hello\n\nno order here\n");
            std::vector<std::string> held = arguments;
            held.insert(held.end(), {(dir_ / "no-order.eml").string(), fifo.string()});
            const Started killed = startDecoder(held, dir_, "killed");
            const int writer = openWhenRead(fifo, killed.pid);
            EXPECT_GE(writer, 0);
            EXPECT_TRUE(writer >= 0 && waitForText(killed.err, "no-order.eml")) << readFile(killed.err);
            ::kill(killed.pid, SIGKILL);
            EXPECT_EQ(finishDecoder(killed).status, -1);
            ::close(writer);
        } else {
            DecoderCall full;
            full.arguments = arguments;
            full.standardOutput = "/dev/full";
            const DecoderRun failed = runDecoder(full, dir_);
            EXPECT_EQ(failed.status, 1);
            EXPECT_NE(failed.err.find("cannot write the orders"), std::string::npos) << failed.err;
        }

        // Read back at once: the ledger is usable and holds nothing of the run that stopped.
        const DecoderRun after = decode({"--all"});
        EXPECT_EQ(after.status, 0) << after.err;
        const std::vector<std::string> orders = linesOf(after.out);
        EXPECT_EQ(orders.size(), 2u) << after.out;
        if (orders.size() != 2)
            continue;
        EXPECT_EQ(jsonValue(orders[0], "seen_before").starts_with("\"20"), row.ledgerBefore) << orders[0];
        EXPECT_EQ(jsonValue(orders[1], "seen_before"), "null") << orders[1];
    }
}

TEST_F(Ledger, ASecondRunAtOnceWaitsForTheFirst)
{
    deliver("1797109744.M1.host", orderMail(0, "<1@acme.example>"));
    ASSERT_EQ(decode({"--all"}).status, 0); // the ledger exists before the two start
    deliver("1797113344.M2.host", orderMail(3600, "<2@acme.example>"));

    // The first holds the ledger while it waits for a pipe; the second is let go on only
    // once it has said that it waits, so the two certainly overlap.
    const fs::path fifo = dir_ / "pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::vector<std::string> common{"--format", "jsonl", "--ledger", ledger_, (dir_ / "Maildir").string()};
    std::vector<std::string> withPipe = common;
    withPipe.push_back(fifo.string());
    const Started first = startDecoder(withPipe, dir_, "first");
    const int writer = openWhenRead(fifo, first.pid); // the first holds the ledger now
    ASSERT_GE(writer, 0) << readFile(first.err);
    const Started second = startDecoder(common, dir_, "second");
    EXPECT_TRUE(waitForText(second.err, "another run is using the ledger; waiting")) << readFile(second.err);
    const std::string piped = orderMail(7200, "<3@acme.example>");
    EXPECT_EQ(::write(writer, piped.data(), piped.size()), static_cast<ssize_t>(piped.size()));
    ::close(writer);

    const DecoderRun firstRun = finishDecoder(first);
    const DecoderRun secondRun = finishDecoder(second);
    EXPECT_EQ(firstRun.status, 0) << firstRun.err;
    EXPECT_EQ(secondRun.status, 0) << secondRun.err;
    EXPECT_EQ(linesOf(firstRun.out).size(), 2u) << firstRun.out;
    EXPECT_EQ(secondRun.out, ""); // it read the ledger as the first left it
    EXPECT_EQ(linesOf(secondRun.err).size(), 1u) << secondRun.err;
}

TEST_F(Ledger, AFileThatIsNoLedgerOrIsDamagedIsRefusedAndLeftAsItIs)
{
    deliver("1797109744.M1.host", orderMail(0, "<1@acme.example>"));
    ASSERT_EQ(decode().status, 0);
    std::string damaged = readFile(ledger_);
    ASSERT_GT(damaged.size(), 8192u);
    for (std::size_t i = 4096; i < 8192; i += 7)
        damaged[i] = '\x5A';

    // An index that no longer matches its table: only a check of the whole file finds
    // it before the run prints anything.
    const std::string ledgerPath = ledger_;
    ledger_ = (dir_ / "index.ledger").string();
    fs::copy_file(ledgerPath, ledger_);
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open(ledger_.c_str(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db,
                           "PRAGMA writable_schema=ON; UPDATE sqlite_schema SET sql = 'CREATE INDEX orders_record "
                           "ON orders(stamp)' WHERE name = 'orders_record';",
                           nullptr, nullptr, nullptr),
              SQLITE_OK)
        << sqlite3_errmsg(db);
    sqlite3_close(db);
    const std::string badIndex = readFile(ledger_);
    ledger_ = ledgerPath;

    const std::vector<std::pair<std::string, std::string>> cases{
        {"Dear seller,\nthis is my shopping list.\n", "not a ledger of brevato-order-decode"},
        {damaged, "the ledger is damaged"},
        {badIndex, "the ledger is damaged"},
    };
    for (const auto &[bytes, expected] : cases) {
        writeFile(ledger_, bytes);
        const DecoderRun run = decode({"--format", "json"});
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_NE(run.err.find(expected), std::string::npos) << run.err;
        // One line, said in words: not SQLite's report of many lines shown as escapes.
        EXPECT_EQ(linesOf(run.err).size(), 1u) << run.err;
        EXPECT_EQ(run.err.find('\\'), std::string::npos) << run.err;
        EXPECT_EQ(readFile(ledger_), bytes);
    }
}

TEST_F(Ledger, ACopyIsKnownByItsOrderWhereverItLies)
{
    // Saved first into an mbox, without a Message-Id; the same message later lies in the
    // Maildir, beside two orders that differ from it in one thing each.
    const std::string copied = withoutMessageId(orderMail(0, ""));
    std::string mbox = "From ann@acme.example Sat Dec 12 10:00:00 2026\n" + copied + "\n";
    writeFile(dir_ / "saved.mbox", mbox);
    DecoderCall fromMbox;
    fromMbox.arguments = {"--format", "jsonl", "--ledger", ledger_, (dir_ / "saved.mbox").string()};
    const DecoderRun first = runDecoder(fromMbox, dir_);
    ASSERT_EQ(first.status, 0) << first.err;
    ASSERT_EQ(linesOf(first.out).size(), 1u) << first.out;

    deliver("1797109744.M1.host", copied);
    deliver("1797109745.M2.host", withoutMessageId(orderMail(0, "", "another order made the same second")));
    deliver("1797109746.M3.host", withoutMessageId(orderMail(1, "")));
    const DecoderRun second = decode();
    EXPECT_EQ(second.status, 0) << second.err;
    const std::vector<std::string> orders = linesOf(second.out);
    ASSERT_EQ(orders.size(), 2u) << second.out;
    EXPECT_NE(orders[0].find("another order made the same second"), std::string::npos) << orders[0];
    EXPECT_NE(orders[1].find("M3.host"), std::string::npos) << orders[1];
    for (const std::string &order : orders)
        EXPECT_EQ(jsonValue(order, "duplicate_of"), "null") << order;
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

TEST_F(Ledger, ACardCannotBeRecoveredFromTheLedgerAndTheMaskedCsv)
{
    // The thief's way: the day's CSV shows the card's first six and last four digits;
    // try every filling of the six hidden ones that passes Luhn's check against all that
    // the ledger holds. Every one must fit as well as the true card.
    const std::vector<std::string> lines = orderLines(0);
    deliver("1797109744.M1.host", orderMail(lines, "<1@acme.example>"));
    deliver("1797109745.M2.host", withoutMessageId(orderMail(300, "")));
    const DecoderRun run = decode({"--format", "csv"});
    ASSERT_EQ(run.status, 0) << run.err;
    std::smatch masked;
    ASSERT_TRUE(std::regex_search(run.out, masked, std::regex(R"(\d{6}\*{6}\d{4})"))) << run.out;

    std::set<std::string> stored;
    for (const std::vector<std::string> &row : ledgerRows(ledger_, false))
        stored.insert(row.begin(), row.end());
    const decode::DecodedOrder order = decode::decodeOrderMessage(joined(lines), BuildConfig::OrderKey);
    const auto bytes = [](const std::vector<unsigned char> &hash) { return std::string(hash.begin(), hash.end()); };
    const std::vector<std::string> cards = cardsBehind(masked.str());
    std::size_t fitting = 0;
    bool trueCardFits = false;
    for (const std::string &card : cards) {
        decode::DecodedOrder guess = order;
        guess.cardNumber = card;
        const decode::LedgerKeys keys = decode::ledgerKeysOf(guess, "<1@acme.example>");
        if (stored.contains(bytes(keys.order)) && stored.contains(bytes(keys.occurrence))
            && stored.contains("int " + std::to_string(keys.payer))) {
            ++fitting;
            trueCardFits = trueCardFits || card == PayerCardDigits;
        }
    }
    EXPECT_EQ(cards.size(), 100'000u);
    EXPECT_TRUE(trueCardFits);
    EXPECT_EQ(fitting, cards.size()) << "the ledger tells card numbers apart";
}

TEST_F(Ledger, NoStoredValueDependsOnTheHiddenDigitsOfTheCard)
{
    // The same orders paid with two cards printed alike: the two ledgers hold the same,
    // apart from when the orders were reported.
    const std::string otherCard = cardsBehind("411111******1111").at(7);
    ASSERT_NE(otherCard, PayerCardDigits);
    std::vector<std::vector<std::vector<std::string>>> ledgers;
    for (const std::string &card : {std::string(PayerCardDigits), otherCard}) {
        fs::remove_all(dir_ / "Maildir");
        deliver("1797109744.M1.host", orderMail(orderLines(0, "", card), "<1@acme.example>"));
        deliver("1797109745.M2.host", withoutMessageId(orderMail(orderLines(120, "", card), "")));
        deliver("1797109746.M3.host", orderMail(orderLines(120, "", card), "<3@acme.example>"));
        ledger_ = (dir_ / ("paid-with-" + card + ".ledger")).string();
        const DecoderRun run = decode();
        ASSERT_EQ(run.status, 0) << run.err;
        ASSERT_EQ(linesOf(run.out).size(), 3u) << run.out;
        ledgers.push_back(ledgerRows(ledger_, true));
    }
    EXPECT_GT(ledgers[0].size(), 3u);
    EXPECT_EQ(ledgers[0], ledgers[1]);
}

TEST_F(Ledger, IsTheOwnersAloneAndSaysSoWhenItIsNot)
{
    deliver("1797109744.M1.host", orderMail(0, "<1@acme.example>"));
    const struct {
        const char *name;
        mode_t umask;
        mode_t before; // 0: no ledger yet
        mode_t expected;
        bool warned;
    } cases[] = {
        {"made under umask 022", 022, 0, 0600, false},   {"made under umask 000", 0, 0, 0600, false},
        {"kept by its owner", 0, 0600, 0600, false},     {"readable by the group", 022, 0640, 0640, true},
        {"readable by everyone", 022, 0644, 0644, true},
    };
    const std::string model = (dir_ / "model.ledger").string();
    ASSERT_EQ(decode({"--all"}).status, 0);
    fs::rename(ledger_, model);
    int round = 0;
    for (const auto &row : cases) {
        SCOPED_TRACE(row.name);
        ledger_ = (dir_ / ("orders-" + std::to_string(++round) + ".ledger")).string();
        if (row.before != 0) {
            fs::copy_file(model, ledger_);
            ASSERT_EQ(::chmod(ledger_.c_str(), row.before), 0);
        }
        // Held on a pipe while the files SQLite adds beside the ledger are there.
        const fs::path fifo = dir_ / ("pipe-" + std::to_string(round));
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        const mode_t saved = ::umask(row.umask);
        const Started held
            = startDecoder({"--ledger", ledger_, (dir_ / "Maildir").string(), fifo.string()}, dir_, "held");
        ::umask(saved);
        const int writer = openWhenRead(fifo, held.pid); // it has the ledger now
        ASSERT_GE(writer, 0) << readFile(held.err);
        for (const char *suffix : {"", "-wal", "-shm"}) {
            struct stat file { };
            EXPECT_EQ(::stat((ledger_ + suffix).c_str(), &file), 0) << suffix;
            EXPECT_EQ(file.st_mode & 07777, row.expected) << suffix;
        }
        const std::string piped = orderMail(60, "<piped@acme.example>");
        EXPECT_EQ(::write(writer, piped.data(), piped.size()), static_cast<ssize_t>(piped.size()));
        ::close(writer);
        const DecoderRun run = finishDecoder(held);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(linesOf(run.err).size(), row.warned ? 1u : 0u) << run.err;
        if (row.warned) {
            EXPECT_NE(run.err.find("other users can read the ledger"), std::string::npos) << run.err;
        }
    }
}

// How the first version of the ledger named an order: HMAC-SHA-256 under its key.
std::string firstVersionHash(const std::string &key, const std::vector<std::string> &pieces)
{
    std::string text = pieces.front(); // a name, then each piece with its length
    for (std::size_t i = 1; i < pieces.size(); ++i)
        text += std::to_string(pieces[i].size()) + ":" + pieces[i];
    GHmac *hmac = g_hmac_new(G_CHECKSUM_SHA256, reinterpret_cast<const guchar *>(key.data()), key.size());
    g_hmac_update(hmac, reinterpret_cast<const guchar *>(text.data()), static_cast<gssize>(text.size()));
    std::array<guint8, 32> digest{};
    gsize length = digest.size();
    g_hmac_get_digest(hmac, digest.data(), &length);
    g_hmac_unref(hmac);
    return std::string(digest.begin(), digest.begin() + 16);
}

TEST_F(Ledger, ALedgerOfTheFirstVersionKnowsItsOrdersOnceMoreThenLosesItsKey)
{
    // A ledger as the first version left it: a key beside hashes made with the whole card.
    const std::vector<std::string> withId = orderLines(0);
    const std::vector<std::string> withoutId = orderLines(60);
    deliver("1797109744.M1.host", orderMail(withId, "<1@acme.example>"));
    deliver("1797109745.M2.host", withoutMessageId(orderMail(withoutId, "")));
    const std::string key(32, '\x6b');
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open(ledger_.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db,
                           "PRAGMA journal_mode=WAL; PRAGMA application_id=1112945476; PRAGMA user_version=1;"
                           "CREATE TABLE ledger(name TEXT PRIMARY KEY, value BLOB NOT NULL);"
                           "CREATE TABLE orders(occurrence BLOB PRIMARY KEY, record BLOB NOT NULL, payer INTEGER "
                           "NOT NULL, stamp INTEGER NOT NULL, source TEXT NOT NULL, reported INTEGER NOT NULL);"
                           "CREATE INDEX orders_record ON orders(record);"
                           "CREATE INDEX orders_payer ON orders(payer, stamp);",
                           nullptr, nullptr, nullptr),
              SQLITE_OK)
        << sqlite3_errmsg(db);
    sqlite3_stmt *insert = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "INSERT INTO ledger VALUES('key', ?1)", -1, &insert, nullptr), SQLITE_OK);
    sqlite3_bind_blob(insert, 1, key.data(), static_cast<int>(key.size()), SQLITE_STATIC);
    EXPECT_EQ(sqlite3_step(insert), SQLITE_DONE);
    sqlite3_finalize(insert);
    ASSERT_EQ(sqlite3_prepare_v2(db, "INSERT INTO orders VALUES(?1, ?2, 4242, ?3, 'earlier', 1797000000)", -1, &insert,
                                 nullptr),
              SQLITE_OK);
    const std::pair<const std::vector<std::string> *, std::string> known[] = {
        {&withId, "id <1@acme.example>"},
        {&withoutId, "at " + (dir_ / "Maildir/1797109745.M2.host").string()},
    };
    for (const auto &[lines, place] : known) {
        const decode::DecodedOrder order = decode::decodeOrderMessage(joined(*lines), BuildConfig::OrderKey);
        std::vector<std::string> pieces{"record", std::to_string(order.stamp)};
        pieces.insert(pieces.end(), order.fields.begin(), order.fields.end());
        const std::string record = firstVersionHash(key, pieces);
        const std::string occurrence = firstVersionHash(key, {"occurrence", record, place});
        sqlite3_bind_blob(insert, 1, occurrence.data(), static_cast<int>(occurrence.size()), SQLITE_TRANSIENT);
        sqlite3_bind_blob(insert, 2, record.data(), static_cast<int>(record.size()), SQLITE_TRANSIENT);
        sqlite3_bind_int64(insert, 3, order.stamp);
        EXPECT_EQ(sqlite3_step(insert), SQLITE_DONE) << sqlite3_errmsg(db);
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqlite3_close(db);
    ASSERT_EQ(::chmod(ledger_.c_str(), 0600), 0);

    const DecoderRun upgrade = decode();
    EXPECT_EQ(upgrade.status, 0) << upgrade.err;
    EXPECT_EQ(upgrade.out, "");
    EXPECT_NE(upgrade.err.find("brought up to date"), std::string::npos) << upgrade.err;
    EXPECT_EQ(linesOf(upgrade.err).size(), 1u) << upgrade.err;

    // Known as reported when the old ledger said, with nothing left of the key or its hashes.
    const DecoderRun all = decode({"--all"});
    EXPECT_EQ(all.err, "");
    const std::vector<std::string> orders = linesOf(all.out);
    ASSERT_EQ(orders.size(), 2u) << all.out;
    for (const std::string &order : orders)
        EXPECT_EQ(jsonValue(order, "seen_before"), "\"2026-12-11T14:40:00Z\"") << order;
    for (const std::vector<std::string> &row : ledgerRows(ledger_, false)) {
        for (const std::string &value : row) {
            EXPECT_NE(value, key);
            EXPECT_NE(value, "int 4242");
            EXPECT_EQ(value.find("legacy"), std::string::npos) << value;
        }
    }
    std::string bytes = readFile(ledger_);
    for (const char *suffix : {"-wal", "-shm"})
        bytes += readFile(ledger_ + suffix);
    EXPECT_EQ(bytes.find(key), std::string::npos) << "the old key is still in the file";
}

}
