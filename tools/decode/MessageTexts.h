#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace decode {

// What one received message offers the decoder: where it came from, its identity
// headers, and its candidate bodies, best first (see MimeText.h). Plain data.
struct MessageTexts {
    std::string messageId{}; // as the header gives it, empty when there is none
    std::string date{};
    std::vector<std::string> texts{};
    std::size_t partsTooLarge = 0; // text parts left out for their size
};

}
