#pragma once

#include "crypto/SubstCipher.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace decode {

inline constexpr std::size_t OrderFieldCount = 17;

// One order read back from its message. Fields are the record's bytes, unquoted,
// in record order (fields[0] is the enciphered stamp, fields[4] the enciphered card).
struct DecodedOrder {
    std::uint32_t stamp = 0;
    std::string cardNumber{}; // the digits, leading zeros included
    std::array<std::string, OrderFieldCount> fields{};
};

// Undoes encodeBuffer: the first byte is the enciphered start value, every further
// byte gives one source byte. The table is its own inverse.
std::string decipherBuffer(std::string_view enciphered, const crypto::SubstTable &table);

// Undoes encodeInt: 10 hexadecimal digits back to the 32-bit value. Throws DecodeError
// when the text is not 10 hexadecimal digits.
std::uint32_t decipherInt(std::string_view hex, const crypto::SubstTable &table);

// The card digits from the 20 hexadecimal digits of field 5. Throws DecodeError.
std::string decipherCardNumber(std::string_view cardText, std::uint32_t stamp);

// The 17 fields of a deciphered record: fields 1 and 2 bare, 3 to 17 quoted, with
// doubled quotes, commas and line breaks inside the quotes. Throws DecodeError.
std::array<std::string, OrderFieldCount> splitOrderRecord(std::string_view record);

// The order the bytes of an armoured block carry. Throws DecodeError.
DecodedOrder decodeOrderBytes(const std::string &enciphered, std::uint32_t orderKey);

// The whole way back from a received message to the order. Throws DecodeError.
DecodedOrder decodeOrderMessage(std::string_view message, std::uint32_t orderKey);

}
