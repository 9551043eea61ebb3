#include "decode/OrderBatch.h"

#include "decode/DecodeError.h"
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

void OrderBatch::message(const MessageSource &source, const MessageTexts &texts)
{
    ++messages_;
    const std::string name = sourceName(source);
    try {
        ReportedOrder report{
            decodeFirstOrder(texts.texts, orderKey_), name, source.file, source.index, texts.messageId, texts.date};
        report.marks = duplicates_.check(report.order, source);
        report_.write(report);
        ++orders_;
    } catch (const NoArmourError &error) {
        --messages_; // failure() counts it
        failure(source, texts.partsTooLarge == 0 ? std::string(error.what())
                                                 : "no order found, and " + std::to_string(texts.partsTooLarge)
                                                       + " text part(s) too large to read were left out");
        return;
    } catch (const DecodeError &error) {
        --messages_;
        failure(source, error.what());
        return;
    } catch (const std::bad_alloc &) {
        --messages_;
        failure(source, "not enough memory for this message");
        return;
    }
    progress();
}

void OrderBatch::failure(const MessageSource &source, const std::string &reason)
{
    ++messages_;
    ++failures_;
    clearProgress();
    errors_ << programName_ << ": " << sourceName(source) << ": " << reason << "\n";
    progress();
}

void OrderBatch::progress()
{
    if (progressFrom_ == 0 || messages_ < progressFrom_ || messages_ % ProgressEvery != 0)
        return;
    errors_ << "\r" << messages_ << " messages read, " << orders_ << " orders, " << failures_ << " errors"
            << std::flush;
    progressShown_ = true;
}

void OrderBatch::clearProgress()
{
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
