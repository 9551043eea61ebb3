#pragma once

#include <QStringList>
#include <QUrl>

// The message as a mailto: URL (RFC 6068) for the customer's own e-mail program: the
// recipient, subject= and body= each percent-encoded, CR LF between the body's lines.
QUrl mailtoUrl(const QString &to, const QString &subject, const QStringList &bodyLines);
