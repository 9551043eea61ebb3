/*
 * Turns PEM text into certificates; text of nothing but spaces, tabs, CR and LF returns an empty
 * list before QSslCertificate is called.
 */
#include "smtp/CaCertificates.h"

#include <QByteArray>

namespace smtp {

QList<QSslCertificate> caCertificatesFromPem(std::string_view pem)
{
    if (pem.find_first_not_of(" \t\r\n") == std::string_view::npos)
        return {};
    return QSslCertificate::fromData(QByteArray(pem.data(), static_cast<qsizetype>(pem.size())), QSsl::Pem);
}

}
