#include "TrustedRoot.h"

#include <QByteArray>

#include <windows.h>
// After windows.h, whose types it uses.
#include <wincrypt.h>

TrustedRoot::TrustedRoot(const QSslCertificate &certificate)
    : store_(CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_CURRENT_USER, L"Root"))
{
    if (!store_)
        return;
    const QByteArray der = certificate.toDer();
    PCCERT_CONTEXT added = nullptr;
    if (!CertAddEncodedCertificateToStore(store_, X509_ASN_ENCODING, reinterpret_cast<const BYTE *>(der.constData()),
                                          DWORD(der.size()), CERT_STORE_ADD_REPLACE_EXISTING, &added))
        return;
    // The chain check opens the store anew: it sees what is written, not this handle's cache.
    if (!CertControlStore(store_, 0, CERT_STORE_CTRL_COMMIT, nullptr)) {
        CertDeleteCertificateFromStore(added);
        return;
    }
    added_ = added;
}

TrustedRoot::~TrustedRoot()
{
    if (added_) {
        CertDeleteCertificateFromStore(static_cast<PCCERT_CONTEXT>(added_)); // frees the context too
        CertControlStore(store_, 0, CERT_STORE_CTRL_COMMIT, nullptr);
    }
    if (store_)
        CertCloseStore(store_, 0);
}
