#pragma once

#include <vmime/security/cert/certificateVerifier.hpp>

#include <string>

namespace decode {

// Checks the server's certificate chain as the form checks its relay's: against the
// system's trust store and, when given, a CA file of the seller's, for a server of this
// host name, by GnuTLS. A chain it does not accept stops the connection before anything
// is sent; failure() then says why.
class ImapTrust : public vmime::security::cert::certificateVerifier {
public:
    explicit ImapTrust(std::string caFile);

    void verify(vmime::shared_ptr<vmime::security::cert::certificateChain> chain,
                const vmime::string &hostname) override;

    const std::string &failure() const { return failure_; }

private:
    [[noreturn]] void refuse(const std::string &why);

    std::string caFile_;
    std::string failure_{};
};

}
