#pragma once

#include "decode/OrderReport.h"

#include <optional>
#include <ostream>
#include <string_view>

namespace decode {

enum class ReportFormat { Text, Json, Jsonl, Csv };

// The format of a --format value: text, json, jsonl or csv.
std::optional<ReportFormat> reportFormatNamed(std::string_view name);

// Writes a batch's orders as they come, in one format: text (records apart by a blank
// line), json (one array), jsonl (one object per line) or csv (a header row, then one
// row per order). The output is whole once finish() has run, however many orders.
class ReportWriter {
public:
    ReportWriter(std::ostream &out, ReportFormat format, ReportOptions options);

    void write(const ReportedOrder &report);
    void finish();

private:
    std::ostream &out_;
    ReportFormat format_;
    ReportOptions options_;
    std::size_t written_ = 0;
};

}
