#include "decode/Ledger.h"

#include <glib.h>
#include <sqlite3.h>

#include <sys/random.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

namespace decode {

namespace {

constexpr int ApplicationId = 0x42563344; // "BV3D" in the database header: this program's ledger
constexpr int SchemaVersion = 1;
constexpr std::uint32_t SimilarWithinSeconds = 10 * 60;
constexpr std::size_t KeyBytes = 32;
constexpr std::size_t RecordHashBytes = 16;
constexpr std::size_t TotalField = 12;
constexpr std::size_t EmailField = 8;

constexpr const char *Schema = R"sql(
CREATE TABLE ledger(name TEXT PRIMARY KEY, value BLOB NOT NULL);
CREATE TABLE orders(
  occurrence BLOB PRIMARY KEY, -- keyed hash of the order and of the message that carried it
  record BLOB NOT NULL,        -- keyed hash of the time stamp and the record
  payer INTEGER NOT NULL,      -- 16 bits of a keyed hash of card, total and e-mail
  stamp INTEGER NOT NULL,      -- the order's time stamp
  source TEXT NOT NULL,        -- where it was read
  reported INTEGER NOT NULL    -- when it was first reported
);
CREATE INDEX orders_record ON orders(record);
CREATE INDEX orders_payer ON orders(payer, stamp);
)sql";

// Pieces joined so that no piece can pass for two.
void addPiece(std::string &text, std::string_view piece)
{
    text += std::to_string(piece.size());
    text += ':';
    text += piece;
}

std::string lowered(std::string_view text)
{
    std::string out(text);
    for (char &c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Where a message was read, kept the same when a mail program files a Maildir message
// from new/ into cur/ and adds its flags to the name.
std::string stablePlace(const MessageSource &source)
{
    const std::filesystem::path path(source.file);
    const std::string folder = path.parent_path().filename().string();
    if (folder != "cur" && folder != "new")
        return sourceName(source);
    std::string name = path.filename().string();
    name = name.substr(0, name.find(':'));
    return (path.parent_path().parent_path() / name).string();
}

std::string utcText(std::int64_t seconds)
{
    const std::time_t time = static_cast<std::time_t>(seconds);
    std::tm parts{};
    gmtime_r(&time, &parts);
    std::array<char, 32> text{};
    return std::string(text.data(), std::strftime(text.data(), text.size(), "%Y-%m-%dT%H:%M:%SZ", &parts));
}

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
        return bytes ? std::string(bytes, static_cast<std::size_t>(sqlite3_column_bytes(statement_, column)))
                     : std::string();
    }

private:
    sqlite3_stmt *statement_;
};

bool startsLikeSqlite(const std::string &path)
{
    std::array<char, 16> head{};
    std::ifstream in(path, std::ios::binary);
    in.read(head.data(), head.size());
    return in.gcount() == static_cast<std::streamsize>(head.size())
           && std::memcmp(head.data(), "SQLite format 3", head.size()) == 0;
}

}

Ledger::Ledger(const std::string &path, std::time_t now, int busyWaitMilliseconds)
    : path_(path)
    , now_(now)
{
    struct stat info { };
    const bool exists = ::stat(path.c_str(), &info) == 0;
    if (exists && !S_ISREG(info.st_mode))
        throw LedgerError(path + ": not a ledger (not a file)");
    const bool fresh = !exists || info.st_size == 0;
    // Checked before SQLite opens it, so that nothing is ever written into another file.
    if (!fresh && !startsLikeSqlite(path))
        throw LedgerError(path + ": not a ledger of brevato-order-decode (not a SQLite database); left as it is");
    sqlite3 *opened = nullptr;
    const int openResult
        = sqlite3_open_v2(path.c_str(), &opened, SQLITE_OPEN_READWRITE | (exists ? 0 : SQLITE_OPEN_CREATE), nullptr);
    db_.reset(opened); // a handle even when opening failed, to say why
    if (openResult != SQLITE_OK)
        fail("cannot open the ledger");
    sqlite3_busy_timeout(db_.get(), std::min(busyWaitMilliseconds, 1000));
    if (fresh && sqlite3_exec(db_.get(), "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr) != SQLITE_OK)
        fail("cannot set up the ledger");
    // SQLite's busy handler retries within one attempt, which keeps the snapshot it began
    // with; once the other run has committed, only a new attempt can succeed.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(busyWaitMilliseconds);
    while (sqlite3_exec(db_.get(), "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) {
        const int code = sqlite3_errcode(db_.get());
        if ((code != SQLITE_BUSY && code != SQLITE_LOCKED) || std::chrono::steady_clock::now() >= deadline)
            fail("cannot take the ledger");
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    inTransaction_ = true;
    sqlite3_stmt *query = nullptr;
    if (sqlite3_prepare_v2(db_.get(), "PRAGMA application_id", -1, &query, nullptr) != SQLITE_OK)
        fail("cannot read the ledger");
    int id = 0;
    if (sqlite3_step(query) == SQLITE_ROW)
        id = sqlite3_column_int(query, 0);
    sqlite3_finalize(query);
    // A file the first run made and never committed to holds SQLite's header and nothing else.
    if (id == 0 && (fresh || holdsNothing()))
        create();
    else
        verify();
    prepare();
}

Ledger::~Ledger()
{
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

void Ledger::fail(const std::string &what) const
{
    const int code = db_ ? sqlite3_errcode(db_.get()) : SQLITE_CANTOPEN;
    const std::string detail = db_ ? sqlite3_errmsg(db_.get()) : "out of memory";
    if (code == SQLITE_BUSY || code == SQLITE_LOCKED)
        throw LedgerError(path_ + ": the ledger is busy: another run is using it; try again when it has finished");
    if (code == SQLITE_CORRUPT || code == SQLITE_NOTADB)
        throw LedgerError(path_ + ": the ledger is damaged (" + detail + "); left as it is");
    throw LedgerError(path_ + ": " + what + ": " + detail);
}

bool Ledger::holdsNothing() const
{
    sqlite3_stmt *query = nullptr;
    if (sqlite3_prepare_v2(db_.get(), "SELECT count(*) FROM sqlite_master", -1, &query, nullptr) != SQLITE_OK)
        fail("cannot read the ledger");
    const bool empty = sqlite3_step(query) == SQLITE_ROW && sqlite3_column_int(query, 0) == 0;
    sqlite3_finalize(query);
    return empty;
}

void Ledger::create()
{
    key_.resize(KeyBytes);
    if (::getrandom(key_.data(), key_.size(), 0) != static_cast<ssize_t>(key_.size()))
        throw LedgerError(path_ + ": no random key for the ledger: " + std::strerror(errno));
    const std::string pragmas = "PRAGMA application_id=" + std::to_string(ApplicationId)
                                + "; PRAGMA user_version=" + std::to_string(SchemaVersion) + ";";
    if (sqlite3_exec(db_.get(), Schema, nullptr, nullptr, nullptr) != SQLITE_OK
        || sqlite3_exec(db_.get(), pragmas.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
        fail("cannot set up the ledger");
    sqlite3_stmt *insert = nullptr;
    if (sqlite3_prepare_v2(db_.get(), "INSERT INTO ledger(name, value) VALUES('key', ?1)", -1, &insert, nullptr)
        != SQLITE_OK)
        fail("cannot set up the ledger");
    sqlite3_bind_blob(insert, 1, key_.data(), static_cast<int>(key_.size()), SQLITE_STATIC);
    const int done = sqlite3_step(insert);
    sqlite3_finalize(insert);
    if (done != SQLITE_DONE)
        fail("cannot set up the ledger");
}

void Ledger::verify()
{
    const auto single = [&](const char *sql) {
        sqlite3_stmt *query = nullptr;
        if (sqlite3_prepare_v2(db_.get(), sql, -1, &query, nullptr) != SQLITE_OK)
            fail("cannot read the ledger");
        std::string value;
        const int step = sqlite3_step(query);
        if (step == SQLITE_ROW) {
            const auto *bytes = static_cast<const char *>(sqlite3_column_blob(query, 0));
            value.assign(bytes ? bytes : "", static_cast<std::size_t>(sqlite3_column_bytes(query, 0)));
        }
        sqlite3_finalize(query);
        if (step != SQLITE_ROW && step != SQLITE_DONE)
            fail("cannot read the ledger");
        return value;
    };
    if (single("PRAGMA application_id") != std::to_string(ApplicationId))
        throw LedgerError(path_ + ": a SQLite database, but not a ledger of brevato-order-decode; left as it is");
    if (single("PRAGMA user_version") != std::to_string(SchemaVersion))
        throw LedgerError(path_ + ": a ledger of another version of brevato-order-decode; left as it is");
    const std::string check = single("PRAGMA quick_check");
    if (check != "ok")
        throw LedgerError(path_ + ": the ledger is damaged (" + check + "); left as it is");
    const std::string key = single("SELECT value FROM ledger WHERE name = 'key'");
    if (key.size() != KeyBytes)
        throw LedgerError(path_ + ": the ledger is damaged (its key is missing); left as it is");
    key_.assign(key.begin(), key.end());
}

void Ledger::prepare()
{
    const std::pair<StatementPtr *, const char *> statements[] = {
        {&byOccurrence_, "SELECT rowid, reported FROM orders WHERE occurrence = ?1"},
        {&byRecord_, "SELECT source FROM orders WHERE record = ?1 AND rowid < ?2 ORDER BY rowid LIMIT 1"},
        {&byPayer_, "SELECT source FROM orders WHERE payer = ?1 AND stamp BETWEEN ?2 AND ?3 AND record <> ?4 "
                    "AND rowid < ?5 ORDER BY stamp LIMIT 1"},
        {&insert_, "INSERT OR IGNORE INTO orders(occurrence, record, payer, stamp, source, reported) "
                   "VALUES(?1, ?2, ?3, ?4, ?5, ?6)"},
    };
    for (const auto &[statement, sql] : statements) {
        sqlite3_stmt *prepared = nullptr;
        const int result = sqlite3_prepare_v2(db_.get(), sql, -1, &prepared, nullptr);
        statement->reset(prepared);
        if (result != SQLITE_OK)
            fail("cannot read the ledger");
    }
}

std::vector<unsigned char> Ledger::keyedHash(const std::string &text, std::size_t bytes) const
{
    GHmac *hmac = g_hmac_new(G_CHECKSUM_SHA256, key_.data(), key_.size());
    g_hmac_update(hmac, reinterpret_cast<const guchar *>(text.data()), static_cast<gssize>(text.size()));
    std::array<guint8, 32> digest{};
    gsize length = digest.size();
    g_hmac_get_digest(hmac, digest.data(), &length);
    g_hmac_unref(hmac);
    return {digest.begin(), digest.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(bytes, length))};
}

LedgerLookup Ledger::check(const DecodedOrder &order, const MessageSource &source, const std::string &messageId)
{
    std::string recordText = "record";
    addPiece(recordText, std::to_string(order.stamp));
    for (const std::string &field : order.fields)
        addPiece(recordText, field);
    const std::vector<unsigned char> record = keyedHash(recordText, RecordHashBytes);

    std::string occurrenceText = "occurrence";
    addPiece(occurrenceText, std::string(record.begin(), record.end()));
    addPiece(occurrenceText, messageId.empty() ? "at " + stablePlace(source) : "id " + messageId);
    const std::vector<unsigned char> occurrence = keyedHash(occurrenceText, RecordHashBytes);

    std::string payerText = "payer";
    addPiece(payerText, order.cardNumber);
    addPiece(payerText, order.fields[TotalField]);
    addPiece(payerText, lowered(order.fields[EmailField]));
    const std::vector<unsigned char> payerHash = keyedHash(payerText, 2);
    const std::int64_t payer = (payerHash[0] << 8) | payerHash[1];

    LedgerLookup lookup;
    std::int64_t before = INT64_MAX; // rows recorded before this order's own, if it has one
    {
        Statement query(byOccurrence_.get());
        const int step = query.bind(1, occurrence).step();
        if (step == SQLITE_ROW) {
            before = query.integer(0);
            lookup.seenBefore = utcText(query.integer(1));
        } else if (step != SQLITE_DONE) {
            fail("cannot read the ledger");
        }
    }
    {
        Statement query(byRecord_.get());
        const int step = query.bind(1, record).bind(2, before).step();
        if (step == SQLITE_ROW)
            lookup.duplicateOf = query.text(0);
        else if (step != SQLITE_DONE)
            fail("cannot read the ledger");
    }
    if (lookup.duplicateOf.empty()) {
        const std::int64_t stamp = order.stamp;
        Statement query(byPayer_.get());
        const int step = query.bind(1, payer)
                             .bind(2, stamp - SimilarWithinSeconds)
                             .bind(3, stamp + SimilarWithinSeconds)
                             .bind(4, record)
                             .bind(5, before)
                             .step();
        if (step == SQLITE_ROW)
            lookup.possibleDuplicateOf = query.text(0);
        else if (step != SQLITE_DONE)
            fail("cannot read the ledger");
    }
    if (lookup.seenBefore.empty())
        pending_.push_back({occurrence, record, payer, static_cast<std::int64_t>(order.stamp), sourceName(source)});
    return lookup;
}

void Ledger::commit()
{
    for (const Pending &row : pending_) {
        Statement insert(insert_.get());
        if (insert.bind(1, row.occurrence)
                .bind(2, row.record)
                .bind(3, row.payer)
                .bind(4, row.stamp)
                .bind(5, row.source)
                .bind(6, static_cast<std::int64_t>(now_))
                .step()
            != SQLITE_DONE)
            fail("cannot record the orders in the ledger");
    }
    if (sqlite3_exec(db_.get(), "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK)
        fail("cannot record the orders in the ledger");
    inTransaction_ = false;
    pending_.clear();
}

}
