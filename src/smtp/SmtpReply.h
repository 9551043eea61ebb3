#pragma once

#include <string>
#include <vector>

namespace smtp {

// One complete server reply: its three-digit code and the text of each line.
struct SmtpReply {
    int code = 0;
    std::vector<std::string> lines; // the text after "NNN-" / "NNN ", one entry per line

    bool positive() const { return code >= 200 && code < 400; }
    // All lines joined by a space: the server's own words for the user.
    std::string text() const;
};

}
