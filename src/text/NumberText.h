#pragma once

#include <string>

// Numbers as the form shows and prints them: always a decimal point and ASCII digits,
// whatever locale the C library was given (Qt hands it the desktop's at start-up, and
// printf would then write "49,00").

// The value with this many decimals, the nearest value, no thousands separator: "%.*f".
std::string fixedDecimal(double value, int decimals);

// The same, right-aligned in a field at least width characters wide: "%*.*f".
std::string fixedDecimal(double value, int decimals, int width);
