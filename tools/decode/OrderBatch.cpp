/*
 * Turns each message's texts into reported orders or one error line, and keeps the counts shown on
 * a progress line on the error stream. prepare can run first and fill texts.attempt; message
 * reuses that result, or decodes on the spot, then hands each order to reportOrder. reportOrder
 * applies this run's duplicate marks and then the ledger's. failure and progress share
 * progressShown_ with clearProgress, so an error line is never written onto a half-drawn progress
 * line; finish wipes that line at the end.
 */
#include "decode/OrderBatch.h"

#include "decode/MessageDecoder.h"

#include <new>

namespace decode {

namespace {

// Redrawing the line for every message would cost more than decoding a small one.
constexpr std::size_t ProgressEvery = 50;

}

OrderBatch::OrderBatch(std::uint32_t orderKey, ReportWriter &report, std::ostream &errors, std::string programName)
    : orderKey_(orderKey)
    , report_(report)
    , errors_(errors)
    , programName_(std::move(programName))
{
}

void OrderBatch::prepare(MessageTexts &texts) const
{
    // Const and touching only orderKey_, so it can run before, and apart from, the counting done
    // in message.
    texts.attempt = attemptMessageOrders(texts.texts, orderKey_, texts.endsWithRawText);
}

void OrderBatch::message(const MessageSource &source, const MessageTexts &texts)
{
    std::string reason;
    try {
        const OrderAttempt attempt
            = texts.attempt ? *texts.attempt : attemptMessageOrders(texts.texts, orderKey_, texts.endsWithRawText);
        if (attempt.orders.empty()) {
            // The count of left-out parts is named only when no armour was found and some parts
            // were too large: for example, noArmour with 2 such parts gives "no order found, and 2
            // text part(s) too large to read were left out".
            reason = !attempt.noArmour || texts.partsTooLarge == 0
                         ? attempt.error
                         : "no order found, and " + std::to_string(texts.partsTooLarge)
                               + " text part(s) too large to read were left out";
            failure(source, reason);
            return;
        }
        for (std::size_t i = 0; i < attempt.orders.size(); ++i)
            reportOrder(attempt.orders[i], {source.file, source.index, attempt.orders.size() > 1 ? i + 1 : 0}, texts);
        ++messages_;
        progress();
        return;
    } catch (const std::bad_alloc &) {
        reason = "not enough memory for this message";
    }
    // Called after the handler, so a message that ran out of memory counts as one failure and the
    // batch goes on.
    failure(source, reason);
}

void OrderBatch::reportOrder(const DecodedOrder &order, const MessageSource &source, const MessageTexts &texts)
{
    ReportedOrder report{order, source, texts.messageId, texts.date};
    report.marks = duplicates_.check(report.order, source);
    if (ledger_) {
        const LedgerLookup known = ledger_->check(report.order, source, texts.messageId);
        // What the ledger names was reported before anything of this run: the earlier mark.
        if (!known.duplicateOf.empty())
            report.marks = {known.duplicateOf, {}};
        else if (report.marks.duplicateOf.empty() && !known.possibleDuplicateOf.empty())
            report.marks.possibleDuplicateOf = known.possibleDuplicateOf;
        report.seenBefore = known.seenBefore;
    }
    // Orders seen in an earlier run are written only with showSeen, but every order is counted.
    if (report.seenBefore.empty() || showSeen_)
        report_.write(report);
    ++orders_;
}

void OrderBatch::failure(const MessageSource &source, const std::string &reason)
{
    ++messages_;
    ++failures_;
    // Wipes any progress line first, so the error line starts at the left edge; the line is
    // redrawn afterwards.
    clearProgress();
    // Names and reasons come from file names and messages: escaped, one line each.
    errors_ << programName_ << ": " << escapedText(sourceName(source)) << ": " << escapedText(reason) << "\n";
    progress();
}

void OrderBatch::progress()
{
    // Drawn only once a start is set and reached, then every 50th message: with a start of 200, at
    // 200, 250, 300 and so on.
    if (progressFrom_ == 0 || messages_ < progressFrom_ || messages_ % ProgressEvery != 0)
        return;
    errors_ << "\r" << messages_ << " messages read, " << orders_ << " orders, " << failures_ << " errors"
            << std::flush;
    progressShown_ = true;
}

void OrderBatch::clearProgress()
{
    // A carriage return, then the ANSI erase-to-end-of-line sequence.
    if (progressShown_)
        errors_ << "\r\033[K";
    progressShown_ = false;
}

void OrderBatch::finish()
{
    clearProgress();
    errors_.flush();
}

}
