/*
 * Turns --format names into formats, and writes each reported order in that format with the
 * separators, CSV header and JSON brackets that make the stream whole. Construct a writer, call
 * write() once per order, then call finish().
 */
#include "decode/ReportWriter.h"

namespace decode {

std::optional<ReportFormat> reportFormatNamed(std::string_view name)
{
    if (name == "text")
        return ReportFormat::Text;
    if (name == "json")
        return ReportFormat::Json;
    if (name == "jsonl")
        return ReportFormat::Jsonl;
    if (name == "csv")
        return ReportFormat::Csv;
    // Matching is exact, so "JSON" or "Text" also give nullopt.
    return std::nullopt;
}

ReportWriter::ReportWriter(std::ostream &out, ReportFormat format, ReportOptions options)
    : out_(out)
    , format_(format)
    , options_(options)
{
    // The header goes out at construction, so CSV output has it even when no order is written.
    if (format_ == ReportFormat::Csv)
        out_ << csvHeader();
}

void ReportWriter::write(const ReportedOrder &report)
{
    switch (format_) {
    case ReportFormat::Text: out_ << (written_ > 0 ? "\n" : "") << formatOrderText(report, options_); break;
    // The first record opens the array, and each later record is preceded by a comma.
    case ReportFormat::Json: out_ << (written_ > 0 ? ",\n" : "[\n") << formatOrderJson(report, options_); break;
    case ReportFormat::Jsonl: out_ << formatOrderJson(report, options_) << "\n"; break;
    case ReportFormat::Csv: out_ << formatOrderCsv(report, options_); break;
    }
    ++written_;
}

void ReportWriter::finish()
{
    if (format_ == ReportFormat::Json)
        out_ << (written_ > 0 ? "\n]\n" : "[]\n");
    out_.flush();
}

}
