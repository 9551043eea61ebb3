#include "decode/ArmourReader.h"

#include "decode/DecodeError.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

namespace decode {

namespace {

constexpr std::size_t FullLineBytes = 45;

struct Line {
    std::string_view text;
    std::size_t number; // counted from 1 in the message
};

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v';
}

std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && isBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

bool isArmourChar(char c)
{
    return c >= '!' && c <= '`';
}

// A line that can only be part of the armour: a length character for 1 to 45 bytes,
// then armour characters only, at least as long as the shortest line. Its exact length
// is checked later, so that a damaged line in the block is reported rather than skipped.
bool looksArmoured(std::string_view line)
{
    if (line.size() < 5 || line.front() < '!' || line.front() > 'M')
        return false;
    return std::all_of(line.begin(), line.end(), isArmourChar);
}

// The six-bit value of an armour character; the back-quote stands for 0.
unsigned sixBits(unsigned char c)
{
    return (c - 32u) & 63u;
}

// The runs of armoured lines of a message: all their lines in one list, each run a stretch
// of it (one list, so that a text of many short look-alike lines costs no allocation each).
class ArmouredRuns {
public:
    struct Run {
        const Line *begin;
        const Line *end;
        std::size_t size() const { return static_cast<std::size_t>(end - begin); }
    };

    explicit ArmouredRuns(std::string_view message)
    {
        bool inRun = false;
        std::size_t number = 0;
        for (std::size_t pos = 0; pos <= message.size();) {
            const std::size_t end = std::min(message.find('\n', pos), message.size());
            const std::string_view line = trimmed(message.substr(pos, end - pos));
            ++number;
            pos = end + 1;
            if (line.empty())
                continue; // blank lines neither start nor end a run
            if (!looksArmoured(line)) {
                inRun = false;
                continue;
            }
            if (!inRun)
                starts_.push_back(lines_.size());
            lines_.push_back({line, number});
            // Only the last line carries fewer than 45 bytes: after it, a new run begins.
            inRun = static_cast<std::size_t>(line.front() - ' ') == FullLineBytes;
        }
        for (std::size_t i = 0; i < starts_.size(); ++i)
            longest_ = std::max(longest_, at(i).size());
    }

    std::size_t count() const { return starts_.size(); }
    Run at(std::size_t i) const
    {
        const std::size_t end = i + 1 < starts_.size() ? starts_[i + 1] : lines_.size();
        return {lines_.data() + starts_[i], lines_.data() + end};
    }
    std::size_t longest() const { return longest_; }

private:
    std::vector<Line> lines_{};
    std::vector<std::size_t> starts_{};
    std::size_t longest_ = 0;
};

std::string lineError(const Line &line, const std::string &what)
{
    return "line " + std::to_string(line.number) + " of the message: " + what;
}

// Appends the bytes of one armoured line; false, with the reason in why when asked, when
// the line is broken. No exception per line: a text of many short look-alike lines would
// otherwise cost a thrown error each.
bool appendLineBytes(std::string &bytes, const Line &line, std::string *why)
{
    const std::size_t carried = static_cast<std::size_t>(line.text.front() - ' ');
    const std::size_t groups = (carried + 2) / 3;
    const std::size_t expected = 1 + 4 * groups;
    if (line.text.size() != expected) {
        if (why)
            *why = lineError(line, "broken armoured line: it has " + std::to_string(line.text.size())
                                       + " characters, but its length character '" + line.text.front() + "' calls for "
                                       + std::to_string(expected));
        return false;
    }

    const auto *chars = reinterpret_cast<const unsigned char *>(line.text.data() + 1);
    const std::size_t start = bytes.size();
    bytes.resize(start + 3 * groups);
    auto *out = reinterpret_cast<unsigned char *>(bytes.data() + start);
    for (std::size_t g = 0; g < groups; ++g, chars += 4, out += 3) {
        const unsigned group
            = (sixBits(chars[0]) << 18) | (sixBits(chars[1]) << 12) | (sixBits(chars[2]) << 6) | sixBits(chars[3]);
        out[0] = static_cast<unsigned char>(group >> 16);
        out[1] = static_cast<unsigned char>(group >> 8);
        out[2] = static_cast<unsigned char>(group);
    }
    // The fill after the carried bytes is spaces, as the writer leaves it.
    for (std::size_t i = start + carried; i < bytes.size(); ++i)
        if (bytes[i] != ' ') {
            if (why)
                *why = lineError(line, "broken armoured line: its last group was changed");
            return false;
        }
    bytes.resize(start + carried);
    return true;
}

std::optional<std::string> readLines(const Line *first, const Line *last, std::string *why)
{
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(last - first) * FullLineBytes);
    for (const Line *line = first; line != last; ++line)
        if (!appendLineBytes(bytes, *line, why))
            return std::nullopt;
    return bytes;
}

}

std::string readArmouredBytes(std::string_view message)
{
    const ArmouredRuns runs(message);
    const std::size_t most = runs.longest();
    if (most == 0)
        throw NoArmourError("no armoured lines found: the message holds no enciphered order");

    // The longest run is the order; of equally long runs, the first that reads.
    std::string firstError;
    for (std::size_t i = 0; i < runs.count(); ++i) {
        const ArmouredRuns::Run run = runs.at(i);
        if (run.size() != most)
            continue;
        if (std::optional<std::string> bytes
            = readLines(run.begin, run.end, firstError.empty() ? &firstError : nullptr))
            return std::move(*bytes);
    }
    throw DecodeError(firstError);
}

std::vector<std::string> readArmouredBytesWithoutEdges(std::string_view message)
{
    const ArmouredRuns runs(message);
    const std::size_t most = runs.longest();
    std::vector<std::string> candidates;
    if (most < 2)
        return candidates;
    for (std::size_t i = 0; i < runs.count(); ++i) {
        const auto [begin, end] = runs.at(i);
        if (static_cast<std::size_t>(end - begin) != most)
            continue;
        const std::pair<const Line *, const Line *> trims[]
            = {{begin + 1, end}, {begin, end - 1}, {begin + 1, end - 1}};
        for (const auto &[first, last] : trims) {
            if (first == last)
                continue;
            if (std::optional<std::string> bytes = readLines(first, last, nullptr))
                candidates.push_back(std::move(*bytes));
        }
    }
    return candidates;
}

std::vector<ArmouredRun> readArmouredRuns(std::string_view message)
{
    const ArmouredRuns runs(message);
    std::vector<ArmouredRun> out;
    out.reserve(runs.count());
    for (std::size_t i = 0; i < runs.count(); ++i) {
        const auto [begin, end] = runs.at(i);
        ArmouredRun run;
        run.lines = static_cast<std::size_t>(end - begin);
        run.bytes = readLines(begin, end, &run.error);
        const char *first = begin->text.data();
        const char *last = (end - 1)->text.data() + (end - 1)->text.size();
        run.text = std::string_view(first, static_cast<std::size_t>(last - first));
        out.push_back(std::move(run));
    }
    return out;
}

bool holdsArmouredLines(std::string_view message)
{
    // As ArmouredRuns reads the lines: a run begins at any such line.
    for (std::size_t pos = 0; pos <= message.size();) {
        const std::size_t end = std::min(message.find('\n', pos), message.size());
        const std::string_view line = trimmed(message.substr(pos, end - pos));
        pos = end + 1;
        if (!line.empty() && looksArmoured(line))
            return true;
    }
    return false;
}

bool looksLikeArmourLine(std::string_view line)
{
    return looksArmoured(line);
}

}
