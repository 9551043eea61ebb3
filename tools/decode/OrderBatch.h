#pragma once

#include "decode/DuplicateFinder.h"
#include "decode/Ledger.h"
#include "decode/MailInput.h"
#include "decode/ReportWriter.h"

#include <cstdint>
#include <ostream>
#include <string>

namespace decode {

// Decodes every message it is handed, one after the other: each order goes to the
// report with its source and duplicate marks; each message without an order gives one
// line on the error stream naming it and the reason, and the batch goes on.
class OrderBatch : public MailVisitor {
public:
    OrderBatch(std::uint32_t orderKey, ReportWriter &report, std::ostream &errors, std::string programName);

    // Show a progress line on the error stream (a terminal) once the batch is this long.
    void showProgressFrom(std::size_t messages) { progressFrom_ = messages; }

    // Looks every order up in the ledger too, and keeps it there: orders it has reported
    // before are left out, or with showSeen printed with when they were first reported.
    void useLedger(Ledger &ledger, bool showSeen)
    {
        ledger_ = &ledger;
        showSeen_ = showSeen;
    }

    // Decodes the message's texts: the part that needs nothing of the batch.
    void prepare(MessageTexts &texts) const override;
    void message(const MessageSource &source, const MessageTexts &texts) override;
    void failure(const MessageSource &source, const std::string &reason) override;

    // Clears the progress line.
    void finish();

    // Messages that gave no order, and files and folder entries that could not be read.
    std::size_t failures() const { return failures_; }

private:
    void reportOrder(const DecodedOrder &order, const MessageSource &source, const MessageTexts &texts);
    void progress();
    void clearProgress();

    std::uint32_t orderKey_;
    ReportWriter &report_;
    std::ostream &errors_;
    std::string programName_;
    DuplicateFinder duplicates_{};
    Ledger *ledger_ = nullptr;
    bool showSeen_ = false;
    std::size_t messages_ = 0;
    std::size_t orders_ = 0;
    std::size_t failures_ = 0;
    std::size_t progressFrom_ = 0; // 0: never
    bool progressShown_ = false;
};

}
