/*
 * Keeps a SQLite ledger of the orders already reported, so that a repeat is recognised in a later
 * run. The constructor makes or checks the file itself before SQLite opens it, takes a write
 * transaction with BEGIN IMMEDIATE, then either creates the schema or verifies the ledger and
 * upgrades a first-version one, and finally prepares the lookup statements. check() runs once per
 * order inside that transaction: it looks the order up by occurrence, by order hash and by payer
 * hash, and queues it in pending_. commit() inserts the queued rows, drops the first-version
 * tables when there are any, and commits; the destructor rolls back a transaction that commit()
 * never ended.
 */
#include "decode/Ledger.h"

#include <glib.h>
#include <sqlite3.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

namespace decode {

namespace {

constexpr int ApplicationId = 0x42563344; // "BV3D" in the database header: this program's ledger
// Half-width of the window for possible duplicates: an order stamped 1000 is compared with the
// same payer's orders stamped 400 to 1600.
constexpr std::uint32_t SimilarWithinSeconds = 10 * 60;
// Longest report text kept in a message; oneLine cuts anything beyond it and appends "...".
constexpr std::size_t DamageReportBytes = 200;

// The ledger as this version makes it. A new table goes here, with the version one up
// and a step in Ledger::upgradeFrom that adds it to the ledgers made before.
constexpr int SchemaVersion = 2;
// Run as one multi-statement exec, both by create() and by upgradeFrom(1); record is indexed for
// byOrder_, and (payer, stamp) for the payer range of byPayer_.
constexpr const char *Schema = R"sql(
CREATE TABLE orders(
  occurrence BLOB PRIMARY KEY, -- hash of the order and of the Message-Id that carried it
  record BLOB NOT NULL,        -- hash of the time stamp and the record, the card masked
  payer INTEGER NOT NULL,      -- 16 bits of a hash of the masked card, total and e-mail
  stamp INTEGER NOT NULL,      -- the order's time stamp
  source TEXT NOT NULL,        -- where it was read
  reported INTEGER NOT NULL    -- when it was first reported
);
CREATE INDEX orders_record ON orders(record);
CREATE INDEX orders_payer ON orders(payer, stamp);
)sql";

// Version 1 kept a key beside hashes made with the whole card number. Its orders move
// aside, to be found once more by this run and erased with the key at its commit.
constexpr const char *SetVersion1Aside = R"sql(
ALTER TABLE orders RENAME TO legacy_orders;
DROP INDEX orders_record;
DROP INDEX orders_payer;
CREATE INDEX legacy_record ON legacy_orders(record);
)sql";
// commit() finalizes the two legacy statements before it runs this, inside the same transaction as
// the new rows.
constexpr const char *EraseVersion1 = "DROP TABLE legacy_orders; DROP TABLE ledger;";
// Any other length of the stored key is reported as a damaged ledger by upgradeFrom.
constexpr std::size_t LegacyKeyBytes = 32;
// Version-1 hashes are the HMAC-SHA256 digest cut to its first 16 bytes.
constexpr std::size_t LegacyHashBytes = 16;

// Formats seconds since the epoch as UTC ISO 8601, e.g. 0 gives 1970-01-01T00:00:00Z; strftime's
// returned length sizes the string, so a failed format gives an empty one.
std::string utcText(std::int64_t seconds)
{
    const std::time_t time = static_cast<std::time_t>(seconds);
    std::tm parts{};
    gmtime_r(&time, &parts);
    std::array<char, 32> text{};
    return std::string(text.data(), std::strftime(text.data(), text.size(), "%Y-%m-%dT%H:%M:%SZ", &parts));
}

// Permission bits only, as four octal digits: a mode of 0100644 gives 0644.
std::string octalMode(mode_t mode)
{
    std::array<char, 8> text{};
    std::snprintf(text.data(), text.size(), "%04o", static_cast<unsigned>(mode & 07777));
    return text.data();
}

// SQLite's integrity report, one problem per line: one line for the seller.
std::string oneLine(std::string report)
{
    // A report that opens with exactly this header loses it, so the line starts with the first
    // problem.
    const std::string header = "*** in database main ***\n";
    if (report.starts_with(header))
        report.erase(0, header.size());
    std::string line;
    // Each CR or LF becomes "; ", so "a\nb" becomes "a; b", and CR LF gives two separators.
    for (const char c : report) {
        if (c == '\n' || c == '\r')
            line += "; ";
        else
            line += c;
    }
    // A longer report keeps 200 bytes plus "...", 203 in all; the cut may fall inside a multi-byte
    // character.
    if (line.size() > DamageReportBytes)
        line = line.substr(0, DamageReportBytes) + "...";
    return line;
}

// Where a message was read, the same when a mail program files a Maildir message from
// new/ into cur/: how the first version named a message without a Message-Id.
std::string legacyPlace(const MessageSource &source)
{
    // A file in cur/ or new/ becomes its Maildir folder joined with the name up to its first ':',
    // e.g. /m/cur/1.host:2,S gives /m/1.host; any other source uses sourceName.
    const std::filesystem::path path(source.file);
    const std::string folder = path.parent_path().filename().string();
    if (folder != "cur" && folder != "new")
        return sourceName(source);
    std::string name = path.filename().string();
    // With no ':' in the name, find gives npos and the whole name is kept.
    name = name.substr(0, name.find(':'));
    return (path.parent_path().parent_path() / name).string();
}

// Recomputes a version-1 keyed hash: HMAC-SHA256 of the text under the stored key, cut to
// LegacyHashBytes so that it compares with what legacy_orders holds.
std::vector<unsigned char> legacyHash(const std::vector<unsigned char> &key, const std::string &text)
{
    GHmac *hmac = g_hmac_new(G_CHECKSUM_SHA256, key.data(), key.size());
    g_hmac_update(hmac, reinterpret_cast<const guchar *>(text.data()), static_cast<gssize>(text.size()));
    std::array<guint8, 32> digest{};
    gsize length = digest.size();
    g_hmac_get_digest(hmac, digest.data(), &length);
    g_hmac_unref(hmac);
    return {digest.begin(), digest.begin() + static_cast<std::ptrdiff_t>(LegacyHashBytes)};
}

// Borrows a prepared statement that Ledger owns, for one use; the destructor resets it so that the
// next use starts afresh, also when fail() throws mid-use. Blobs and texts are bound
// SQLITE_STATIC, so the bound values must outlive the step.
class Statement {
public:
    Statement(sqlite3_stmt *statement)
        : statement_(statement)
    {
    }
    ~Statement() { sqlite3_reset(statement_); }
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;

    Statement &bind(int index, const std::vector<unsigned char> &blob)
    {
        sqlite3_bind_blob(statement_, index, blob.data(), static_cast<int>(blob.size()), SQLITE_STATIC);
        return *this;
    }
    Statement &bind(int index, std::int64_t value)
    {
        sqlite3_bind_int64(statement_, index, value);
        return *this;
    }
    Statement &bind(int index, const std::string &text)
    {
        sqlite3_bind_text(statement_, index, text.data(), static_cast<int>(text.size()), SQLITE_STATIC);
        return *this;
    }
    int step() { return sqlite3_step(statement_); }
    std::int64_t integer(int column) const { return sqlite3_column_int64(statement_, column); }
    std::string text(int column) const
    {
        const auto *bytes = reinterpret_cast<const char *>(sqlite3_column_text(statement_, column));
        // A NULL column gives an empty string.
        return bytes ? std::string(bytes, static_cast<std::size_t>(sqlite3_column_bytes(statement_, column)))
                     : std::string();
    }

private:
    sqlite3_stmt *statement_;
};

// True only when the first 16 bytes equal the 15-character header text plus its terminating NUL; a
// file shorter than 16 bytes fails.
bool startsLikeSqlite(const std::string &path)
{
    std::array<char, 16> head{};
    std::ifstream in(path, std::ios::binary);
    in.read(head.data(), head.size());
    return in.gcount() == static_cast<std::streamsize>(head.size())
           && std::memcmp(head.data(), "SQLite format 3", head.size()) == 0;
}

}

Ledger::Ledger(const std::string &path, std::time_t now, Notice notice, int busyWaitMilliseconds)
    : path_(path)
    , now_(now)
    , notice_(std::move(notice))
{
    // Throws LedgerError before any SQLite handle exists when the path is no regular file or holds
    // something other than a SQLite database.
    openFile();
    sqlite3 *opened = nullptr;
    // No SQLITE_OPEN_CREATE: openFile has already made the file, so SQLite never creates one with
    // its own mode.
    const int openResult = sqlite3_open_v2(path.c_str(), &opened, SQLITE_OPEN_READWRITE, nullptr);
    db_.reset(opened); // a handle even when opening failed, to say why
    if (openResult != SQLITE_OK)
        fail("cannot open the ledger");
    // Waits inside single statements are capped at one second; the longer wait for another run is
    // takeForWriting's own loop.
    sqlite3_busy_timeout(db_.get(), std::min(busyWaitMilliseconds, 1000));
    // Erased rows are overwritten, so that what a ledger once held does not linger in it.
    run("PRAGMA secure_delete=ON", "cannot set up the ledger");
    // Set outside any transaction: a run that stops after it leaves an empty database,
    // which the next one sets up as it would a new file.
    if (isEmpty())
        run("PRAGMA journal_mode=WAL", "cannot set up the ledger");
    // Emptiness is asked again once the lock is held, since another run may have set the file up
    // between the first check and the lock.
    takeForWriting(busyWaitMilliseconds);
    if (isEmpty())
        create();
    else
        verify();
    // Prepared last, because the legacy statements are added only when verify's upgrade has set
    // legacyKey_.
    prepare();
}

Ledger::~Ledger()
{
    // Undoes the transaction of a run that did not reach commit(), so the ledger stays as it was;
    // after commit() the flag is false and nothing is run.
    if (inTransaction_)
        sqlite3_exec(db_.get(), "ROLLBACK", nullptr, nullptr, nullptr);
}

void Ledger::CloseDatabase::operator()(sqlite3 *db) const
{
    sqlite3_close_v2(db);
}

void Ledger::FinalizeStatement::operator()(sqlite3_stmt *statement) const
{
    sqlite3_finalize(statement);
}

void Ledger::openFile()
{
    // Made here, not by SQLite, so that it is the seller's alone whatever the umask; the
    // -wal and -shm files SQLite makes beside it take its mode.
    const int made = ::open(path_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (made >= 0) {
        // fchmod sets 0600 exactly, whatever bits the umask removed from the mode given to open.
        const bool owned = ::fchmod(made, S_IRUSR | S_IWUSR) == 0;
        ::close(made);
        if (!owned)
            throw LedgerError(path_ + ": cannot make the ledger the owner's alone: " + std::strerror(errno));
        return;
    }
    // Any failure other than the file already existing is fatal.
    if (errno != EEXIST)
        throw LedgerError(path_ + ": cannot make the ledger: " + std::strerror(errno));
    // stat follows a link, so a link to a regular file is accepted as the ledger.
    struct stat info { };
    if (::stat(path_.c_str(), &info) != 0)
        throw LedgerError(path_ + ": cannot open the ledger: " + std::strerror(errno));
    if (!S_ISREG(info.st_mode))
        throw LedgerError(path_ + ": not a ledger (not a file)");
    // Checked before SQLite opens it, so that nothing is ever written into another file.
    if (info.st_size > 0 && !startsLikeSqlite(path_))
        throw LedgerError(path_ + ": not a ledger of brevato-order-decode (not a SQLite database); left as it is");
    // Only a notice: the first of the three files that grants group or others any permission bit
    // is named, and the loop stops.
    constexpr mode_t Others = S_IRWXG | S_IRWXO;
    for (const char *suffix : {"", "-wal", "-shm"}) {
        struct stat file { };
        const std::string name = path_ + suffix;
        if (::stat(name.c_str(), &file) == 0 && (file.st_mode & Others) != 0) {
            notice_(name + ": other users can read the ledger (mode " + octalMode(file.st_mode)
                    + "); make it the owner's alone: chmod 600 " + name);
            break;
        }
    }
}

void Ledger::takeForWriting(int busyWaitMilliseconds)
{
    // Each attempt afresh: SQLite's busy handler retries within one attempt, which keeps
    // the snapshot it began with, and once the other run has committed only a new attempt
    // can succeed.
    sqlite3_busy_timeout(db_.get(), 0);
    // The whole wait, 30 000 ms by default, polled every 50 ms; the notice is given once, on the
    // first busy attempt.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(busyWaitMilliseconds);
    bool told = false;
    while (sqlite3_exec(db_.get(), "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) {
        const int code = sqlite3_errcode(db_.get());
        // Any other error, or a ledger still busy at the deadline, goes to fail(), which words a
        // busy code as "try again".
        if ((code != SQLITE_BUSY && code != SQLITE_LOCKED) || std::chrono::steady_clock::now() >= deadline)
            fail("cannot take the ledger");
        if (!told)
            notice_(path_ + ": another run is using the ledger; waiting for it to finish");
        told = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // Restored for the statements of the run itself.
    sqlite3_busy_timeout(db_.get(), std::min(busyWaitMilliseconds, 1000));
    // Set only after BEGIN succeeded, so the destructor rolls back only a transaction that exists.
    inTransaction_ = true;
}

// Gives the first column of the first row as bytes, or empty when there is no row; an integer
// comes back as its decimal text, e.g. application_id 0 as "0", which isEmpty and verify compare
// against.
std::string Ledger::single(const char *sql)
{
    sqlite3_stmt *query = nullptr;
    if (sqlite3_prepare_v2(db_.get(), sql, -1, &query, nullptr) != SQLITE_OK)
        fail("cannot read the ledger");
    std::string value;
    const int step = sqlite3_step(query);
    if (step == SQLITE_ROW) {
        const auto *bytes = static_cast<const char *>(sqlite3_column_blob(query, 0));
        // A zero-length value may come with a null pointer, hence the empty fallback.
        value.assign(bytes ? bytes : "", static_cast<std::size_t>(sqlite3_column_bytes(query, 0)));
    }
    sqlite3_finalize(query);
    if (step != SQLITE_ROW && step != SQLITE_DONE)
        fail("cannot read the ledger");
    return value;
}

void Ledger::run(const char *sql, const char *what)
{
    if (sqlite3_exec(db_.get(), sql, nullptr, nullptr, nullptr) != SQLITE_OK)
        fail(what);
}

bool Ledger::isEmpty()
{
    // Empty means both header values are zero and the schema holds no object at all, which is the
    // state a first run leaves when it stops before commit.
    return single("PRAGMA application_id") == "0" && single("PRAGMA user_version") == "0"
           && single("SELECT count(*) FROM sqlite_schema") == "0";
}

void Ledger::fail(const std::string &what) const
{
    // With no handle, the code is taken as CANTOPEN and the detail as out of memory.
    const int code = db_ ? sqlite3_errcode(db_.get()) : SQLITE_CANTOPEN;
    const std::string detail = db_ ? oneLine(sqlite3_errmsg(db_.get())) : "out of memory";
    // Busy and damage codes get fixed wording whatever the step; every other error appends
    // SQLite's message on one line.
    if (code == SQLITE_BUSY || code == SQLITE_LOCKED)
        throw LedgerError(path_ + ": the ledger is busy: another run is using it; try again when it has finished");
    if (code == SQLITE_CORRUPT || code == SQLITE_NOTADB)
        throw LedgerError(path_ + ": the ledger is damaged (" + detail + "); left as it is");
    throw LedgerError(path_ + ": " + what + ": " + detail);
}

void Ledger::create()
{
    // Tables first, then the header values, all inside the open transaction, so that they are
    // recorded only together with the first commit.
    const std::string pragmas = "PRAGMA application_id=" + std::to_string(ApplicationId)
                                + "; PRAGMA user_version=" + std::to_string(SchemaVersion) + ";";
    run(Schema, "cannot set up the ledger");
    run(pragmas.c_str(), "cannot set up the ledger");
}

void Ledger::verify()
{
    // Checked before the integrity check, so a foreign SQLite database is refused without being
    // scanned.
    if (single("PRAGMA application_id") != std::to_string(ApplicationId))
        throw LedgerError(path_ + ": a SQLite database, but not a ledger of brevato-order-decode; left as it is");
    // All of it, before anything is printed: a ledger found damaged later would cut a
    // report short.
    const std::string check = single("PRAGMA integrity_check");
    if (check != "ok")
        throw LedgerError(path_ + ": the ledger is damaged (" + oneLine(check) + "); left as it is");
    const std::string version = single("PRAGMA user_version");
    // Version 2 needs nothing more and version 1 is upgraded; any other version, older or newer,
    // is refused.
    if (version == std::to_string(SchemaVersion))
        return;
    if (version != "1")
        throw LedgerError(path_ + ": a ledger of another version of brevato-order-decode (" + version
                          + "); left as it is");
    upgradeFrom(1);
}

void Ledger::upgradeFrom(int version)
{
    if (version == 1) {
        // A missing key row reads as empty and fails the size check below.
        const std::string key = single("SELECT value FROM ledger WHERE name = 'key'");
        if (key.size() != LegacyKeyBytes)
            throw LedgerError(path_ + ": the ledger is damaged (its key is missing); left as it is");
        legacyKey_.assign(key.begin(), key.end());
        // Renaming frees the name orders and its index names for the schema run just after.
        run(SetVersion1Aside, "cannot bring the ledger up to date");
        run(Schema, "cannot bring the ledger up to date");
        notice_(path_
                + ": the ledger is brought up to date; what it held of card numbers is erased when this run "
                  "has finished");
    }
    // Written last, so the header says version 2 only once the new tables exist; all of it is
    // rolled back when no commit follows.
    const std::string pragma = "PRAGMA user_version=" + std::to_string(SchemaVersion);
    run(pragma.c_str(), "cannot bring the ledger up to date");
}

void Ledger::prepare()
{
    // byOrder_ and byPayer_ take a rowid bound, so that an order already in the ledger matches
    // only rows recorded before its own, never itself or later rows.
    std::vector<std::pair<StatementPtr *, const char *>> statements{
        {&byOccurrence_, "SELECT rowid, reported FROM orders WHERE occurrence = ?1"},
        {&byOrder_, "SELECT source FROM orders WHERE record = ?1 AND rowid < ?2 ORDER BY rowid LIMIT 1"},
        {&byPayer_, "SELECT source FROM orders WHERE payer = ?1 AND stamp BETWEEN ?2 AND ?3 AND record <> ?4 "
                    "AND rowid < ?5 ORDER BY stamp LIMIT 1"},
        {&insert_, "INSERT OR IGNORE INTO orders(occurrence, record, payer, stamp, source, reported) "
                   "VALUES(?1, ?2, ?3, ?4, ?5, ?6)"},
    };
    if (!legacyKey_.empty()) {
        statements.emplace_back(&legacyByOccurrence_, "SELECT reported FROM legacy_orders WHERE occurrence = ?1");
        statements.emplace_back(&legacyByRecord_,
                                "SELECT source FROM legacy_orders WHERE record = ?1 ORDER BY rowid LIMIT 1");
    }
    for (const auto &[statement, sql] : statements) {
        sqlite3_stmt *prepared = nullptr;
        const int result = sqlite3_prepare_v2(db_.get(), sql, -1, &prepared, nullptr);
        statement->reset(prepared);
        if (result != SQLITE_OK)
            fail("cannot read the ledger");
    }
}

LedgerLookup Ledger::check(const DecodedOrder &order, const MessageSource &source, const std::string &messageId)
{
    const LedgerKeys keys = ledgerKeysOf(order, messageId);
    LedgerLookup lookup;
    std::int64_t before = INT64_MAX; // rows recorded before this order's own, if it has one
    // A new order is reported now; a row moved from version 1 keeps the time it was first
    // reported.
    std::int64_t reported = now_;
    {
        // When this message was seen before, its rowid bounds the later queries and its report
        // time is returned as text.
        Statement query(byOccurrence_.get());
        const int step = query.bind(1, keys.occurrence).step();
        if (step == SQLITE_ROW) {
            before = query.integer(0);
            lookup.seenBefore = utcText(query.integer(1));
        } else if (step != SQLITE_DONE) {
            fail("cannot read the ledger");
        }
    }
    {
        Statement query(byOrder_.get());
        // When the occurrence is new, before is INT64_MAX and every earlier row of the same order
        // counts.
        const int step = query.bind(1, keys.order).bind(2, before).step();
        if (step == SQLITE_ROW)
            lookup.duplicateOf = query.text(0);
        else if (step != SQLITE_DONE)
            fail("cannot read the ledger");
    }
    bool moved = false; // from a ledger of the first version, into this one as it was
    // The version-1 tables are searched only when the new table does not know this message;
    // checkLegacy may fill seenBefore and duplicateOf.
    if (!legacyKey_.empty() && lookup.seenBefore.empty()) {
        if (const std::int64_t first = checkLegacy(order, source, messageId, lookup); first != 0) {
            reported = first;
            moved = true;
        }
    }
    // Searched only when no exact duplicate was found; record <> ?4 keeps copies of this same
    // order out, e.g. an order stamped 1000 with payer 513 matches another order of payer 513
    // stamped 400 to 1600.
    if (lookup.duplicateOf.empty()) {
        const std::int64_t stamp = order.stamp;
        Statement query(byPayer_.get());
        const int step = query.bind(1, keys.payer)
                             .bind(2, stamp - SimilarWithinSeconds)
                             .bind(3, stamp + SimilarWithinSeconds)
                             .bind(4, keys.order)
                             .bind(5, before)
                             .step();
        if (step == SQLITE_ROW)
            lookup.possibleDuplicateOf = query.text(0);
        else if (step != SQLITE_DONE)
            fail("cannot read the ledger");
    }
    // Queued only for a message not seen before, or one found only in version 1 so that it moves
    // into the new table; INSERT OR IGNORE in commit() drops a second row of the same occurrence.
    if (lookup.seenBefore.empty() || moved)
        pending_.push_back({keys, static_cast<std::int64_t>(order.stamp), sourceName(source), reported});
    return lookup;
}

std::int64_t Ledger::checkLegacy(const DecodedOrder &order, const MessageSource &source, const std::string &messageId,
                                 LedgerLookup &lookup)
{
    // Version-1 keys are rebuilt from the stamp and every field as decoded, unmasked, then the
    // occurrence from that record and either the Message-Id or, without one, legacyPlace.
    std::string recordText = "record";
    addPiece(recordText, std::to_string(order.stamp));
    for (const std::string &field : order.fields)
        addPiece(recordText, field);
    const std::vector<unsigned char> record = legacyHash(legacyKey_, recordText);
    std::string occurrenceText = "occurrence";
    addPiece(occurrenceText, std::string(record.begin(), record.end()));
    // The "id " and "at " prefixes keep a Message-Id and a place from giving the same text.
    addPiece(occurrenceText, messageId.empty() ? "at " + legacyPlace(source) : "id " + messageId);
    const std::vector<unsigned char> occurrence = legacyHash(legacyKey_, occurrenceText);
    std::int64_t reported = 0;
    {
        Statement query(legacyByOccurrence_.get());
        const int step = query.bind(1, occurrence).step();
        if (step == SQLITE_ROW) {
            reported = query.integer(0);
            lookup.seenBefore = utcText(reported);
        } else if (step != SQLITE_DONE) {
            fail("cannot read the ledger");
        }
    }
    // A record match is sought only when neither lookup has named an earlier order yet.
    if (lookup.duplicateOf.empty() && lookup.seenBefore.empty()) {
        Statement query(legacyByRecord_.get());
        const int step = query.bind(1, record).step();
        if (step == SQLITE_ROW)
            lookup.duplicateOf = query.text(0);
        else if (step != SQLITE_DONE)
            fail("cannot read the ledger");
    }
    return reported;
}

void Ledger::commit()
{
    // Every queued row goes through the same prepared statement, which Statement resets after each
    // step; a failure throws with the transaction still open, so the destructor rolls all of it
    // back.
    for (const Pending &row : pending_) {
        Statement insert(insert_.get());
        if (insert.bind(1, row.keys.occurrence)
                .bind(2, row.keys.order)
                .bind(3, row.keys.payer)
                .bind(4, row.stamp)
                .bind(5, row.source)
                .bind(6, row.reported)
                .step()
            != SQLITE_DONE)
            fail("cannot record the orders in the ledger");
    }
    // The legacy statements are finalized before the version-1 tables are dropped.
    if (!legacyKey_.empty()) {
        legacyByOccurrence_.reset();
        legacyByRecord_.reset();
        run(EraseVersion1, "cannot record the orders in the ledger");
    }
    run("COMMIT", "cannot record the orders in the ledger");
    // Cleared only after COMMIT has succeeded; the legacy key goes too, so a later check() no
    // longer searches version 1.
    inTransaction_ = false;
    pending_.clear();
    legacyKey_.clear();
}

}
