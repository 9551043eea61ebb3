#pragma once

#include <QStringList>
#include <QUrl>

// The message as a mailto: URL (RFC 6068) for the customer's own e-mail program: the
// recipient, subject= and body= each percent-encoded, CR LF between the body's lines.
QUrl mailtoUrl(const QString &to, const QString &subject, const QStringList &bodyLines);

// The longest mailto: URL, in encoded bytes, that desktops reliably pass on to a mail
// program whole; a longer one is cut short or refused on the way.
inline constexpr qsizetype MaxMailtoUrlBytes = 100 * 1024;
