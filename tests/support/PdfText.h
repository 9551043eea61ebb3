#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

// The text of a PDF file as poppler's pdftotext reads it (extra arguments first).
inline QString pdfText(const QString &file, const QStringList &arguments = {})
{
    QProcess pdftotext;
    pdftotext.start(QStringLiteral("pdftotext"), QStringList(arguments) << file << QStringLiteral("-"));
    if (!pdftotext.waitForFinished(30000) || pdftotext.exitCode() != 0)
        return {};
    return QString::fromUtf8(pdftotext.readAllStandardOutput());
}
