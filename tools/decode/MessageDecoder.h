#pragma once

#include "decode/MessageTexts.h"
#include "decode/OrderDecoder.h"

#include <cstdint>
#include <string>
#include <vector>

namespace decode {

// Every order in a message's texts (its candidate bodies, best first), in the order
// they are found: each text as it stands, then with one level of e-mail quoting after
// another taken off, each run of armoured lines of it in turn. An order found again (the
// same stamp and record: an HTML copy of the plain part, a quote of it, the raw message)
// is kept once. With lastIsRaw, the last text (the whole message as it stands, for
// armoured lines pasted without MIME) is read only when the others hold no order.
// Throws the DecodeError that says most about why none holds an order: that of the
// longest broken run in the first text that has one, else that there is none.
std::vector<DecodedOrder> decodeMessageOrders(const std::vector<std::string> &texts, std::uint32_t orderKey,
                                              bool lastIsRaw = false);

// The same as data: the orders, or the error's text, for decoding on one thread and
// reporting on another. Safe to call on several threads at once.
OrderAttempt attemptMessageOrders(const std::vector<std::string> &texts, std::uint32_t orderKey,
                                  bool lastIsRaw = false);

}
