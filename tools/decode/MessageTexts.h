#pragma once

#include "decode/OrderDecoder.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace decode {

// What the decoder made of a message's texts: its orders, or why it has none.
struct OrderAttempt {
    std::vector<DecodedOrder> orders{};
    std::string error{}; // when there is no order
    bool noArmour = false; // no armoured lines at all
};

// What one received message offers the decoder: where it came from, its identity
// headers, and its candidate bodies, best first (see MimeText.h). Plain data.
struct MessageTexts {
    std::string messageId{}; // as the header gives it, empty when there is none
    std::string date{};
    std::vector<std::string> texts{};
    std::size_t partsTooLarge = 0; // text parts left out for their size
    bool endsWithRawText = false; // the last text is the whole message as it stands
    std::optional<OrderAttempt> attempt{}; // decoded ahead, on a reading thread, when it was
};

}
