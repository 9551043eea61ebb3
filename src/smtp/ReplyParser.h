#pragma once

#include "smtp/SmtpReply.h"

#include <deque>
#include <optional>
#include <string>
#include <string_view>

namespace smtp {

// Cuts the bytes a server sends into replies (RFC 5321 §4.2): "NNN-text" lines
// continue a reply, "NNN text" or "NNN" ends it. Anything else is not SMTP and
// stops the parser for good, since nothing after it can be trusted.
class ReplyParser {
public:
    // Longest line and longest reply we accept; a peer that talks more is not a mail server.
    static constexpr std::size_t MaxLineLength = 4096;
    static constexpr std::size_t MaxReplyLines = 200;

    void feed(std::string_view bytes);

    // The next complete reply, if one has arrived.
    std::optional<SmtpReply> next();

    // Bytes or replies received and not yet taken.
    bool hasPendingData() const { return !pending_.empty() || inReply_ || !ready_.empty(); }

    bool failed() const { return !error_.empty(); }
    // What was wrong, with the offending line, once failed() is true.
    const std::string &error() const { return error_; }
    // The first digit of the reply that broke the rules ('2' for a too-long "250 ..."),
    // or 0 when it did not even start with one.
    char failedReplyClass() const { return failedClass_; }

private:
    void takeLine(std::string line);
    void fail(const std::string &why, std::string_view line);

    std::string pending_;
    SmtpReply building_;
    bool inReply_ = false;
    std::deque<SmtpReply> ready_;
    std::string error_;
    char failedClass_ = 0;
};

}
