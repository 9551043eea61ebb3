#pragma once

#include "decode/MessageTexts.h"
#include "decode/OrderDecoder.h"

#include <cstdint>
#include <string>
#include <vector>

namespace decode {

// The order in the first of a message's texts (its candidate bodies, best first) that
// holds one. Each text is tried as it stands, then with one level of e-mail quoting
// after another taken off. Throws the DecodeError that says most about why none
// holds an order: the first one that found armour, else that there is none.
DecodedOrder decodeFirstOrder(const std::vector<std::string> &texts, std::uint32_t orderKey);

// The same as data: the order, or the error's text, for decoding on one thread and
// reporting on another. Safe to call on several threads at once.
OrderAttempt attemptFirstOrder(const std::vector<std::string> &texts, std::uint32_t orderKey);

}
