#pragma once

#include <QString>

#include <string>
#include <string_view>
#include <vector>

class QPlainTextEdit;

// The form's texts as the order logic takes them: UTF-8 bytes.
std::string toBytes(const QString &text);
QString fromBytes(std::string_view bytes);

// The lines of a memo as it shows them, blank ones included; an empty memo has none.
std::vector<std::string> memoLines(const QPlainTextEdit &memo);
