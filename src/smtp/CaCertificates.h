#pragma once

#include <QList>
#include <QSslCertificate>

#include <string_view>

namespace smtp {

// The certificates in PEM text, as a seller's own CA is given at build time. Empty text
// gives an empty list without loading the TLS library.
QList<QSslCertificate> caCertificatesFromPem(std::string_view pem);

}
