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
    std::size_t headers = 10000; // header fields of all blocks together
};

// Reads a message's bytes in pieces, as they come, and finds the first limit it is over.
// It follows the MIME structure as GMime's parser does, as far as counting needs: header
// fields split as the parser splits them (blanks before the colon, folding), every
// Content-Type read by GMime's own parser (parameters, RFC 2231 continuations and
// charsets, comments, quoting), the boundary lines that open and close parts, enclosed
// messages (digest parts without a type among them). Where the parser could go either
// way it counts the larger structure. Linear in the input, memory bounded by the limits.
class MessageShapeCheck {
public:
    explicit MessageShapeCheck(const MessageLimits &limits);

    void feed(std::string_view bytes);
    // The reason the message is refused, once all of it has been fed; nothing when it is within the limits.
    std::optional<std::string> finish();
    bool overLimit() const { return problem_.has_value(); }

    // What parsing the message costs in memory, in bytes, from what was counted: GMime
    // builds objects for each header and part, on top of the bytes themselves.
    std::size_t parsedCost(std::size_t messageBytes) const;

private:
    struct Level {
        std::vector<std::string> boundaries; // none: an enclosed message
        bool digest = false; // its parts without a type are enclosed messages
    };

    void line(std::string_view text);
    void headerField(std::string_view field);
    void endOfField();
    void endOfHeaders();
    bool boundaryLine(std::string_view line);
    void refuse(std::string reason);

    MessageLimits limits_;
    std::string pending_{}; // a line not yet ended: whole in headers, its start in bodies
    std::size_t pendingLength_ = 0;
    bool inHeaders_ = true;
    std::size_t headerBytes_ = 0;
    std::size_t headerFields_ = 0;
    bool inField_ = false; // a header field is being read
    bool keepingField_ = false; // one that counting needs
    std::string field_{}; // that field, folded lines joined
    std::vector<std::string> contentTypes_{}; // of the header block being read
    bool encodedContent_ = false; // the block's content is base64, quoted-printable or uuencoded
    std::vector<Level> levels_{};
    std::size_t parts_ = 1;
    std::optional<std::string> problem_{};
};

// The limit a whole message in memory is over, or nothing.
std::optional<std::string> messageOverLimit(std::string_view message, const MessageLimits &limits);

}
