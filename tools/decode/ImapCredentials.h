#pragma once

#include "decode/ImapAddress.h"

#include <string>

namespace decode {

// How the decoder logs in: a password (SASL PLAIN or LOGIN) or an OAuth 2 bearer token
// (XOAUTH2), never from the command line.
struct ImapCredential {
    enum class Kind { Password, BearerToken };
    Kind kind = Kind::Password;
    std::string secret{};
};

// Where the secret comes from: a password file, a token file, or else ~/.netrc.
struct ImapCredentialSource {
    std::string passwordFile{};
    std::string tokenFile{};
    std::string netrcFile{}; // empty: $HOME/.netrc
};

// The secret's first line, from a file only its owner can read. Throws ImapError, with
// the file and why, when it cannot be read, is readable by its group or others, or holds
// nothing.
std::string readSecretFile(const std::string &path);

// The credential for the mailbox, from the source. Throws ImapError with one line when
// there is none.
ImapCredential credentialFor(const ImapAddress &address, const ImapCredentialSource &source);

}
