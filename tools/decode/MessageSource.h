#pragma once

#include <cstddef>
#include <string>

namespace decode {

// Where one message came from: a file, and for an mbox the message's number in it
// (from 1; 0 for a file that is one message).
struct MessageSource {
    std::string file{};
    std::size_t index = 0;
};

// "file" or "file:index", as the seller sees it in reports and errors.
inline std::string sourceName(const MessageSource &source)
{
    return source.index == 0 ? source.file : source.file + ":" + std::to_string(source.index);
}

}
