/*
 * Converts between the form's QStrings and the UTF-8 byte strings the order logic uses, and splits
 * a memo's text into lines of such bytes.
 */
#include "app/ControlText.h"

#include <QPlainTextEdit>

std::string toBytes(const QString &text)
{
    return text.toStdString();
}

QString fromBytes(std::string_view bytes)
{
    return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

std::vector<std::string> memoLines(const QPlainTextEdit &memo)
{
    std::vector<std::string> lines;
    const QString text = memo.toPlainText();
    // Splitting an empty text would give one empty line; returning early gives none instead.
    if (text.isEmpty())
        return lines;
    // Blank lines stay, and a trailing newline yields a final empty line.
    for (const QString &line : text.split(QLatin1Char('\n')))
        lines.push_back(toBytes(line));
    return lines;
}
