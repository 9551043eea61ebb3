#pragma once

#include <string>
#include <string_view>

// The Message-Id of an e-mailed order: title, local date as month-day-year, local
// time as hour:minute:second, and the sender, joined by underscores; numbers in
// decimal without leading zeros, no angle brackets.
std::string messageIdentifier(std::string_view title, int year, int month, int day, int hour, int minute, int second,
                              std::string_view sender);
