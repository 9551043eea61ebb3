#pragma once

#include <cstddef>
#include <string>

namespace decode {

// Where one message came from: a file, and for an mbox the message's number in it
// (from 1; 0 for a file that is one message).
struct MessageSource {
    std::string file{};
    std::size_t index = 0;
    // Of a message that carries more than one order, the order's number in it, from 1
    // in the order they were found; else 0.
    std::size_t order = 0;
};

// "file", "file:index", and "#order" after it, as the seller sees it in reports and errors.
inline std::string sourceName(const MessageSource &source)
{
    std::string name = source.index == 0 ? source.file : source.file + ":" + std::to_string(source.index);
    return source.order == 0 ? name : name + "#" + std::to_string(source.order);
}

}
