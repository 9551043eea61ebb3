#pragma once

#include <QSslCertificate>

// A certificate in the current user's Root store of Windows for as long as this lives,
// so that schannel trusts a test relay's certificate the way a company's own CA is
// trusted on its desktops. (Windows itself asks the user before adding a root there;
// Wine does not.)
class TrustedRoot {
public:
    explicit TrustedRoot(const QSslCertificate &certificate);
    ~TrustedRoot();

    TrustedRoot(const TrustedRoot &) = delete;
    TrustedRoot &operator=(const TrustedRoot &) = delete;

    bool added() const { return added_ != nullptr; }

private:
    // HCERTSTORE and PCCERT_CONTEXT, kept out of this header so that windows.h stays
    // out of the tests that include it.
    void *store_ = nullptr;
    const void *added_ = nullptr;
};
