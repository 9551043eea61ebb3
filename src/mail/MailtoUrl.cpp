#include "mail/MailtoUrl.h"

QUrl mailtoUrl(const QString &to, const QString &subject, const QStringList &bodyLines)
{
    // Everything but the unreserved characters is encoded ("@" may stay in the address):
    // the armoured body holds "&", "=", "%", "+", "?" and "#", which must reach the
    // mail program as themselves.
    QByteArray url = "mailto:" + QUrl::toPercentEncoding(to, "@");
    url += "?subject=" + QUrl::toPercentEncoding(subject);
    url += "&body=" + QUrl::toPercentEncoding(bodyLines.join(QStringLiteral("\r\n")));
    return QUrl::fromEncoded(url, QUrl::StrictMode);
}
