#include "decode/MboxSplitter.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <optional>
#include <vector>

namespace decode {

namespace {

// Enough of a line to judge a separator or a header name; longer lines are neither.
constexpr std::size_t LookedAt = 512;
constexpr std::size_t ChunkBytes = 64 * 1024;

struct Line {
    std::uint64_t begin = 0;
    std::uint64_t end = 0; // after its LF
    std::string start{}; // its first bytes, without the line end
    bool whole = true; // start is the whole line
};

// The lines of the input, one at a time, holding only the start of each.
class LineReader {
public:
    explicit LineReader(const ReadAt &readAt)
        : readAt_(readAt)
        , buffer_(ChunkBytes)
    {
    }

    std::optional<Line> next()
    {
        Line line;
        line.begin = offset_ + position_;
        for (;;) {
            if (position_ == filled_ && !refill()) {
                if (line.begin == offset_ + position_)
                    return std::nullopt;
                break;
            }
            const char *from = buffer_.data() + position_;
            const char *newline = static_cast<const char *>(std::memchr(from, '\n', filled_ - position_));
            const std::size_t take = newline ? static_cast<std::size_t>(newline - from) : filled_ - position_;
            if (line.start.size() < LookedAt)
                line.start.append(from, std::min(take, LookedAt - line.start.size()));
            else if (take > 0)
                line.whole = false;
            position_ += take;
            if (newline) {
                ++position_;
                break;
            }
        }
        line.end = offset_ + position_;
        if (line.start.size() >= LookedAt)
            line.whole = false;
        if (!line.start.empty() && line.start.back() == '\r')
            line.start.pop_back();
        return line;
    }

private:
    bool refill()
    {
        offset_ += filled_;
        position_ = 0;
        filled_ = readAt_(offset_, buffer_.data(), buffer_.size());
        return filled_ > 0;
    }

    const ReadAt &readAt_;
    std::vector<char> buffer_;
    std::uint64_t offset_ = 0; // of buffer_[0]
    std::size_t filled_ = 0;
    std::size_t position_ = 0;
};

bool isHeaderLine(std::string_view line)
{
    const std::size_t colon = line.find(':');
    if (colon == 0 || colon == std::string_view::npos)
        return false;
    return std::all_of(line.begin(), line.begin() + static_cast<std::ptrdiff_t>(colon),
                       [](char c) { return c > ' ' && c <= '~'; });
}

bool isMonth(std::string_view word)
{
    static constexpr std::array<std::string_view, 12> months{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                             "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    return std::find(months.begin(), months.end(), word) != months.end();
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// "hh:mm" or "hh:mm:ss" at the start of the word.
bool isTime(std::string_view word)
{
    return word.size() >= 4 && (isDigit(word[0]) && (word[1] == ':' || (isDigit(word[1]) && word[2] == ':')));
}

bool isYear(std::string_view word)
{
    return word.size() == 4 && std::all_of(word.begin(), word.end(), isDigit);
}

}

bool isMboxSeparator(std::string_view line)
{
    if (!line.starts_with("From "))
        return false;
    // "From sender date", the date as asctime writes it ("Sat Dec 12 21:10:00 2026"): a
    // month, its day and a time in a row, a year after them. A sentence seldom has that.
    std::vector<std::string_view> words;
    for (std::size_t pos = 5; pos < line.size() && words.size() < 16;) {
        while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t'))
            ++pos;
        std::size_t end = pos;
        while (end < line.size() && line[end] != ' ' && line[end] != '\t')
            ++end;
        if (end > pos)
            words.push_back(line.substr(pos, end - pos));
        pos = end;
    }
    const auto isDay = [](std::string_view day) {
        return !day.empty() && day.size() <= 2 && std::all_of(day.begin(), day.end(), isDigit);
    };
    for (std::size_t i = 1; i + 2 < words.size(); ++i) {
        // asctime: "Sat Dec 12 21:10:00 2026", the year after the time (a zone may come between)
        if (isMonth(words[i]) && isDay(words[i + 1]) && isTime(words[i + 2]))
            return std::any_of(words.begin() + static_cast<std::ptrdiff_t>(i + 3), words.end(), isYear);
        // RFC 5322: "Sat, 12 Dec 2026 21:10:00 +0000"
        if (i + 3 < words.size() && isDay(words[i]) && isMonth(words[i + 1]) && isYear(words[i + 2])
            && isTime(words[i + 3]))
            return true;
    }
    // ISO 8601: "2026-12-12T21:10:00Z" or "2026-12-12 21:10:00"
    for (std::size_t i = 1; i < words.size(); ++i) {
        const std::string_view word = words[i];
        if (word.size() >= 10 && isYear(word.substr(0, 4)) && word[4] == '-' && isDay(word.substr(5, 2))
            && word[7] == '-' && isDay(word.substr(8, 2))
            && ((word.size() > 11 && word[10] == 'T' && isTime(word.substr(11)))
                || (word.size() == 10 && i + 1 < words.size() && isTime(words[i + 1]))))
            return true;
    }
    return false;
}

void splitMbox(const ReadAt &readAt, const std::function<void(const MboxSpan &)> &onSpan)
{
    LineReader lines(readAt);
    std::size_t index = 0;
    std::optional<MboxSpan> message; // being read
    std::optional<MboxSpan> separator; // a separator whose next line decides
    bool previousBlank = true;
    bool first = true;
    std::uint64_t end = 0;
    std::optional<std::uint64_t> unblanked; // where a separator without a blank line before it begins
    while (const std::optional<Line> line = lines.next()) {
        if (separator && unblanked) {
            // A separator without a blank line before it: a header line after it decides.
            if (isHeaderLine(line->start)) {
                message->end = *unblanked;
                onSpan(*message);
                message = MboxSpan{++index, line->begin, line->begin, {}};
            } else {
                message->note = "a \"From \" line inside it, no blank line before it and no header after it: "
                                "read as part of the message";
            }
            separator.reset();
            unblanked.reset();
        } else if (separator) {
            MboxSpan span = *separator;
            separator.reset();
            if (isHeaderLine(line->start)) {
                span.begin = line->begin;
                message = span;
            } else {
                span.begin = span.end = line->begin;
                span.failure = "a \"From \" line that no message follows: skipped up to the next \"From \" line";
                onSpan(span); // its lines up to the next separator belong to no message
            }
        } else if (line->start.starts_with("From ") && (previousBlank || message)
                   && (first || (line->whole && isMboxSeparator(line->start)))) {
            if (!previousBlank) {
                separator = MboxSpan{};
                unblanked = line->begin;
            } else {
                if (message) {
                    message->end = line->begin;
                    onSpan(*message);
                    message.reset();
                }
                separator = MboxSpan{++index, line->end, line->end, {}};
            }
        }
        first = false;
        previousBlank = line->whole && line->start.empty();
        end = line->end;
    }
    if (separator && unblanked)
        separator.reset(); // the last line: it stays in its message
    if (separator) {
        MboxSpan span = *separator;
        span.failure = "a \"From \" line that no message follows";
        onSpan(span);
    }
    if (message) {
        message->end = end;
        onSpan(*message);
    }
}

std::string unescapeMboxMessage(std::string_view message)
{
    std::string out;
    out.reserve(message.size());
    for (std::size_t pos = 0; pos < message.size();) {
        std::size_t end = message.find('\n', pos);
        end = end == std::string_view::npos ? message.size() : end + 1;
        const std::string_view line = message.substr(pos, end - pos);
        const std::size_t quotes = line.find_first_not_of('>');
        if (quotes != 0 && quotes != std::string_view::npos && line.substr(quotes).starts_with("From "))
            out.append(line.substr(1));
        else
            out.append(line);
        pos = end;
    }
    return out;
}

}
