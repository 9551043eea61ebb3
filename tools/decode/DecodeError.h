#pragma once

#include <stdexcept>
#include <string>

namespace decode {

// Input that cannot be read as an order; the message says what is wrong, for the seller.
class DecodeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Input without a single armoured line: says less than any other DecodeError, so a
// reader trying several texts of one message reports another one first.
class NoArmourError : public DecodeError {
public:
    using DecodeError::DecodeError;
};

}
