#pragma once

#include "mail/OrderRecord.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The body of an e-mailed order: the card number enciphered under a table seeded from
// the time stamp, the stamp and the whole record under the order key's table, armoured
// into printable lines. Nothing when the card number breaks the card-number rule.
// Draws from the cipher's module-wide key generator and from std::rand.
std::optional<std::vector<std::string>> makeOrderMessage(const OrderFields &order, std::uint32_t stamp,
                                                         std::uint32_t orderKey);
