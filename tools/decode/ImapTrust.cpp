/*
 * Checks the server's certificate chain for vmime with GnuTLS. It builds a trust list from the
 * system store plus the optional CA file, imports each certificate of the chain from DER, and
 * verifies the chain against the host name and the TLS server key purpose. Any refusal keeps a
 * one-line reason in failure_ and throws vmime's certificateNotTrustedException, after which the
 * mailbox reads the reason back to word its error. A new trust list is built on each verify call.
 */
#include "decode/ImapTrust.h"

#include <vmime/security/cert/certificateChain.hpp>
#include <vmime/security/cert/certificateNotTrustedException.hpp>

#include <gnutls/gnutls.h>
#include <gnutls/x509.h>

#include <memory>
#include <vector>

namespace decode {

namespace {

struct TrustList {
    gnutls_x509_trust_list_t list = nullptr;
    TrustList() { gnutls_x509_trust_list_init(&list, 0); }
    // Deinit with 1 also frees the CA certificates that were added to the list.
    ~TrustList() { gnutls_x509_trust_list_deinit(list, 1); }
    TrustList(const TrustList &) = delete;
    TrustList &operator=(const TrustList &) = delete;
};

struct Certificates {
    std::vector<gnutls_x509_crt_t> chain{};
    Certificates() = default;
    // Frees each certificate made so far, even when refuse throws partway through the chain.
    ~Certificates()
    {
        for (gnutls_x509_crt_t certificate : chain)
            gnutls_x509_crt_deinit(certificate);
    }
    Certificates(const Certificates &) = delete;
    Certificates &operator=(const Certificates &) = delete;
};

}

ImapTrust::ImapTrust(std::string caFile)
    : caFile_(std::move(caFile))
{
}

void ImapTrust::refuse(const std::string &why)
{
    failure_ = why;
    throw vmime::security::cert::certificateNotTrustedException();
}

void ImapTrust::verify(vmime::shared_ptr<vmime::security::cert::certificateChain> chain, const vmime::string &hostname)
{
    TrustList trust;
    // Without a readable system store the CA file alone can still do; refused only when there is
    // neither.
    if (gnutls_x509_trust_list_add_system_trust(trust.list, 0, 0) < 0 && caFile_.empty())
        refuse("the system's trust store cannot be read");
    if (!caFile_.empty()
        && gnutls_x509_trust_list_add_trust_file(trust.list, caFile_.c_str(), nullptr, GNUTLS_X509_FMT_PEM, 0, 0) <= 0)
        refuse("the CA file " + caFile_ + " holds no certificate that can be read");

    Certificates certificates;
    for (std::size_t i = 0; chain && i < chain->getCount(); ++i) {
        const vmime::byteArray der = chain->getAt(i)->getEncoded();
        gnutls_x509_crt_t certificate = nullptr;
        gnutls_x509_crt_init(&certificate);
        // Kept before the import, so the destructor frees it even when the import fails.
        certificates.chain.push_back(certificate);
        const gnutls_datum_t data{const_cast<unsigned char *>(der.data()), static_cast<unsigned int>(der.size())};
        if (gnutls_x509_crt_import(certificate, &data, GNUTLS_X509_FMT_DER) < 0)
            refuse("the server sent a certificate that cannot be read");
    }
    if (certificates.chain.empty())
        refuse("the server sent no certificate");

    // The chain must be for hostname and allowed for use by a TLS server.
    gnutls_typed_vdata_st checks[2] = {
        {GNUTLS_DT_DNS_HOSTNAME, reinterpret_cast<unsigned char *>(const_cast<char *>(hostname.c_str())), 0},
        {GNUTLS_DT_KEY_PURPOSE_OID, reinterpret_cast<unsigned char *>(const_cast<char *>(GNUTLS_KP_TLS_WWW_SERVER)), 0},
    };
    unsigned int status = 0;
    // A negative result means the check itself could not run; otherwise status says why the chain
    // is refused, 0 meaning trusted.
    if (gnutls_x509_trust_list_verify_crt2(trust.list, certificates.chain.data(),
                                           static_cast<unsigned int>(certificates.chain.size()), checks, 2, 0, &status,
                                           nullptr)
        < 0)
        refuse("the server's certificate could not be checked");
    if (status == 0)
        return;
    gnutls_datum_t text{};
    std::string why = "not trusted";
    if (gnutls_certificate_verification_status_print(status, GNUTLS_CRT_X509, &text, 0) == 0) {
        why.assign(reinterpret_cast<const char *>(text.data), text.size);
        gnutls_free(text.data);
        // Trailing spaces and periods are dropped so the reason reads as one clause after "not
        // accepted:".
        while (!why.empty() && (why.back() == ' ' || why.back() == '.'))
            why.pop_back();
    }
    refuse(why);
}

}
