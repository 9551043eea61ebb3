#pragma once

#include <cstdint>
#include <optional>
#include <string>

struct sqlite3;

namespace decode {

// How far a mailbox has been read: its UIDVALIDITY then, and the highest UID read.
struct ImapMark {
    std::uint32_t uidValidity = 0;
    std::uint32_t lastUid = 0;
};

// The marks of the mailboxes read, one per mailbox, in a table of the ledger's database.
// Written inside the run's transaction, so a mark is kept only with the orders of the
// same run: a run that is not committed leaves the mark where it was.
class ImapCursor {
public:
    // Makes the table when the ledger has none yet. Throws LedgerError.
    explicit ImapCursor(sqlite3 *db);

    std::optional<ImapMark> read(const std::string &mailbox) const;
    void write(const std::string &mailbox, const ImapMark &mark);

private:
    [[noreturn]] void fail(const std::string &what) const;

    sqlite3 *db_;
};

}
