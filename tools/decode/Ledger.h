#pragma once

#include "decode/LedgerKeys.h"
#include "decode/MessageSource.h"
#include "decode/OrderDecoder.h"

#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace decode {

// A ledger that cannot be used: not a ledger, damaged, busy, or not writable. The
// message (one line) says which, for the seller; the file is left as it was.
class LedgerError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// What the ledger knows of an order. Each names where an earlier order was read, or is empty.
struct LedgerLookup {
    std::string seenBefore{}; // when this very message's order was first reported (UTC, ISO 8601)
    std::string duplicateOf{}; // the same order reported before, from another message
    std::string possibleDuplicateOf{}; // same masked card, total and e-mail within ten minutes, reported before
};

// The orders already reported, in a SQLite database, so that each is handled once across
// runs. It holds no card number and no customer field: only the hashes of LedgerKeys,
// the order's time stamp, where the order was read and when it was first reported. The
// file and SQLite's files beside it are the seller's alone (mode 0600).
//
// One run is one transaction: the ledger is taken for writing when it is opened (another
// run waits up to busyWait for it, else LedgerError says it is busy) and the orders are
// recorded only by commit(), which the caller runs after the output has been written.
// Without commit (a run killed, or whose output failed) the ledger stays as it was; a
// first run that never commits leaves an empty database, which the next run sets up.
class Ledger {
public:
    // Lines for the seller that do not stop the run: the ledger is readable by others,
    // another run is using it, it was brought up to date.
    using Notice = std::function<void(std::string_view)>;

    Ledger(const std::string &path, std::time_t now, Notice notice, int busyWaitMilliseconds = 30'000);
    ~Ledger();
    Ledger(const Ledger &) = delete;
    Ledger &operator=(const Ledger &) = delete;

    // Looks the order up and keeps it to be recorded, unless it is there already.
    LedgerLookup check(const DecodedOrder &order, const MessageSource &source, const std::string &messageId);

    // Records the orders checked in this run and ends the transaction.
    void commit();

    // The database, inside this run's transaction: what else a run keeps there is recorded
    // by commit() together with the orders, or not at all.
    sqlite3 *connection() const { return db_.get(); }

private:
    struct Pending {
        LedgerKeys keys;
        std::int64_t stamp;
        std::string source;
        std::int64_t reported;
    };

    void openFile();
    void takeForWriting(int busyWaitMilliseconds);
    bool isEmpty();
    void create();
    void verify();
    void upgradeFrom(int version);
    void prepare();
    // When the first-version ledger reported this message's order (0: never); marks a copy.
    std::int64_t checkLegacy(const DecodedOrder &order, const MessageSource &source, const std::string &messageId,
                             LedgerLookup &lookup);
    std::string single(const char *sql);
    void run(const char *sql, const char *what);
    [[noreturn]] void fail(const std::string &what) const;

    struct CloseDatabase {
        void operator()(sqlite3 *db) const;
    };
    struct FinalizeStatement {
        void operator()(sqlite3_stmt *statement) const;
    };
    using StatementPtr = std::unique_ptr<sqlite3_stmt, FinalizeStatement>;

    std::string path_;
    std::time_t now_;
    Notice notice_;
    // Closed last, also when the constructor throws: SQLite rolls back what is open.
    std::unique_ptr<sqlite3, CloseDatabase> db_{};
    StatementPtr byOccurrence_{};
    StatementPtr byOrder_{};
    StatementPtr byPayer_{};
    StatementPtr insert_{};
    // A ledger of the first version, being brought up to date by this run: its key and
    // keyed hashes still find the orders it holds, and are erased by commit().
    std::vector<unsigned char> legacyKey_{};
    StatementPtr legacyByOccurrence_{};
    StatementPtr legacyByRecord_{};
    std::vector<Pending> pending_{};
    bool inTransaction_ = false;
};

}
