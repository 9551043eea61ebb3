/*
 * Keeps, in one SQLite table of the ledger's database, each mailbox's UIDVALIDITY and the highest
 * UID read, so that a later run starts after it. The constructor makes the table, read looks a
 * mailbox's row up and write replaces it. Each prepares a statement whose handle a unique_ptr with
 * the Finalize deleter frees on every exit, including the throw from fail. Every SQLite failure
 * ends in LedgerError naming the database file and SQLite's message.
 */
#include "decode/ImapCursor.h"

#include "decode/Ledger.h"

#include <sqlite3.h>

#include <memory>

namespace decode {

namespace {

// Deleter that finalizes a prepared statement when its unique_ptr goes, even when fail throws
// before the end of the method.
struct Finalize {
    void operator()(sqlite3_stmt *statement) const { sqlite3_finalize(statement); }
};
using Statement = std::unique_ptr<sqlite3_stmt, Finalize>;

}

ImapCursor::ImapCursor(sqlite3 *db)
    : db_(db)
{
    if (sqlite3_exec(db_,
                     "CREATE TABLE IF NOT EXISTS imap_mailboxes("
                     "mailbox TEXT PRIMARY KEY, " // the mailbox's URL, without credentials
                     "uidvalidity INTEGER NOT NULL, "
                     "last_uid INTEGER NOT NULL)",
                     nullptr, nullptr, nullptr)
        != SQLITE_OK)
        fail("cannot keep how far mailboxes were read");
}

void ImapCursor::fail(const std::string &what) const
{
    throw LedgerError(std::string(sqlite3_db_filename(db_, "main")) + ": " + what + ": " + sqlite3_errmsg(db_));
}

std::optional<ImapMark> ImapCursor::read(const std::string &mailbox) const
{
    sqlite3_stmt *raw = nullptr;
    if (sqlite3_prepare_v2(db_, "SELECT uidvalidity, last_uid FROM imap_mailboxes WHERE mailbox = ?1", -1, &raw,
                           nullptr)
        != SQLITE_OK)
        fail("cannot read how far the mailbox was read");
    const Statement query(raw);
    // SQLITE_STATIC makes SQLite use the string in place; mailbox is the caller's and outlives the
    // statement, which is finalized at return.
    sqlite3_bind_text(raw, 1, mailbox.data(), static_cast<int>(mailbox.size()), SQLITE_STATIC);
    const int step = sqlite3_step(raw);
    // No row: the mailbox was never read, so the caller reads it from its first message.
    if (step == SQLITE_DONE)
        return std::nullopt;
    if (step != SQLITE_ROW)
        fail("cannot read how far the mailbox was read");
    // Both are stored as 64-bit integers, so every 32-bit value fits and comes back unchanged
    // through the cast.
    return ImapMark{static_cast<std::uint32_t>(sqlite3_column_int64(raw, 0)),
                    static_cast<std::uint32_t>(sqlite3_column_int64(raw, 1))};
}

void ImapCursor::write(const std::string &mailbox, const ImapMark &mark)
{
    sqlite3_stmt *raw = nullptr;
    // The mailbox is the primary key, so INSERT OR REPLACE keeps one row per mailbox and
    // overwrites the old mark.
    if (sqlite3_prepare_v2(db_,
                           "INSERT OR REPLACE INTO imap_mailboxes(mailbox, uidvalidity, last_uid) VALUES(?1, ?2, ?3)",
                           -1, &raw, nullptr)
        != SQLITE_OK)
        fail("cannot keep how far the mailbox was read");
    const Statement insert(raw);
    sqlite3_bind_text(raw, 1, mailbox.data(), static_cast<int>(mailbox.size()), SQLITE_STATIC);
    sqlite3_bind_int64(raw, 2, mark.uidValidity);
    sqlite3_bind_int64(raw, 3, mark.lastUid);
    if (sqlite3_step(raw) != SQLITE_DONE)
        fail("cannot keep how far the mailbox was read");
}

}
