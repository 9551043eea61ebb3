#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace decode {

// What one message may hold before it is refused unparsed: a MIME parser builds an
// object for every part and header, so a message of tiny parts or endless headers would
// take far more memory than its size. No mail program writes anything near these.
struct MessageLimits {
    std::size_t parts = 1000;
    std::size_t depth = 32; // multiparts and enclosed messages inside each other
    std::size_t headerBytes = 1u << 20; // all header blocks of the message together
};

// Reads a message's bytes in pieces, as they come, and finds the first limit it is over.
// It follows the MIME structure only as far as counting needs: boundaries declared in
// Content-Type headers, the lines that open and close them, enclosed messages. Linear in
// the input, with memory bounded by the limits, whatever the lines are like.
class MessageShapeCheck {
public:
    explicit MessageShapeCheck(const MessageLimits &limits);

    void feed(std::string_view bytes);
    // The reason the message is refused, once all of it has been fed; nothing when it is within the limits.
    std::optional<std::string> finish();
    bool overLimit() const { return problem_.has_value(); }

private:
    struct Level {
        std::string boundary; // empty: an enclosed message
    };

    void line(std::string_view start, std::size_t length);
    void headerLine(std::string_view start, std::size_t length);
    void endOfHeaders();
    void boundaryLine(std::string_view start);
    void refuse(std::string reason);

    MessageLimits limits_;
    std::string pending_{}; // the start of a line not yet ended, up to what is looked at
    std::size_t pendingLength_ = 0;
    bool inHeaders_ = true;
    std::size_t headerBytes_ = 0;
    std::string contentType_{}; // of the header block being read, folded lines joined
    bool inContentType_ = false;
    std::vector<Level> levels_{};
    std::size_t parts_ = 1;
    std::optional<std::string> problem_{};
};

// The limit a whole message in memory is over, or nothing.
std::optional<std::string> messageOverLimit(std::string_view message, const MessageLimits &limits);

}
