#pragma once

#include "decode/MessageSource.h"
#include "decode/OrderDecoder.h"

#include <cstdint>
#include <ctime>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace decode {

// A ledger that cannot be used: not a ledger, damaged, busy, or not writable. The
// message says which, for the seller; the file is left as it was.
class LedgerError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// What the ledger knows of an order. Each names where an earlier order was read, or is empty.
struct LedgerLookup {
    std::string seenBefore{}; // when this very message's order was first reported (UTC, ISO 8601)
    std::string duplicateOf{}; // the same order reported before, from another message
    std::string possibleDuplicateOf{}; // same card, total and e-mail within ten minutes, reported before
};

// The orders already reported, in a SQLite database, so that each is handled once across
// runs. It holds no card number and no customer field: only keyed hashes (HMAC-SHA-256
// under a random key made with the ledger), the order's time stamp, where the order was
// read and when it was first reported. The payer's hash is cut to 16 bits: enough to find
// a likely duplicate near in time, too little to try card numbers against.
//
// One run is one transaction: the ledger is taken for writing when it is opened (another
// run waits up to busyWait for it, else LedgerError says it is busy) and the orders are
// recorded only by commit(), which the caller runs after the output has been written.
// Without commit (a run killed, or whose output failed) the ledger stays as it was.
class Ledger {
public:
    Ledger(const std::string &path, std::time_t now, int busyWaitMilliseconds = 30'000);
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
        std::vector<unsigned char> occurrence;
        std::vector<unsigned char> record;
        std::int64_t payer;
        std::int64_t stamp;
        std::string source;
    };

    void create();
    bool holdsNothing() const;
    void verify();
    void prepare();
    std::vector<unsigned char> keyedHash(const std::string &text, std::size_t bytes) const;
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
    // Closed last, also when the constructor throws: SQLite rolls back what is open.
    std::unique_ptr<sqlite3, CloseDatabase> db_{};
    StatementPtr byOccurrence_{};
    StatementPtr byRecord_{};
    StatementPtr byPayer_{};
    StatementPtr insert_{};
    std::vector<unsigned char> key_{};
    std::vector<Pending> pending_{};
    bool inTransaction_ = false;
};

}
