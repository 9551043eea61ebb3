#pragma once

#include "crypto/SubstCipher.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The key generator and the table built one step at a time, straight from their
// definition and apart from the module's own, so a different self-inverse table fails.
inline crypto::SubstTable referenceSubstTable(std::uint32_t seed)
{
    std::uint32_t state = seed % 65536;
    const auto draw = [&state] {
        state = (state * 25173 + 13849) % 65536;
        return static_cast<int>(state % 256);
    };
    std::array<int, 256> partner;
    partner.fill(-1);
    for (int i = 0; i < 256; ++i) {
        if (partner[i] != -1)
            continue;
        int r = draw();
        while (partner[r] != -1)
            r = draw();
        partner[i] = r;
        partner[r] = i;
    }
    crypto::SubstTable table{};
    for (int i = 0; i < 256; ++i)
        table[i] = static_cast<std::uint8_t>(partner[i]);
    return table;
}

// An order's stamp table: seeded with the generator's first value after the stamp's
// low 16 bits.
inline crypto::SubstTable referenceStampTable(std::uint32_t stamp)
{
    return referenceSubstTable(((stamp % 65536) * 25173 + 13849) % 65536);
}

// Undoes the chain by hand: the start value is table[out[0]], and every source byte is
// table[out[i + 1]] - start - out[i]. Kept apart from the seller's decoder on purpose.
inline std::string decipherBytes(std::string_view enciphered, const crypto::SubstTable &table)
{
    std::string source;
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(enciphered[i]); };
    const int start = table[byte(0)];
    for (std::size_t i = 0; i + 1 < enciphered.size(); ++i)
        source.push_back(static_cast<char>(table[byte(i + 1)] - start - byte(i)));
    return source;
}

inline std::string hexToBytes(std::string_view hex)
{
    std::string bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
    return bytes;
}

// The 32-bit value of an encodeInt text: its bytes come most significant first.
inline std::uint32_t decipherInt(std::string_view hex, const crypto::SubstTable &table)
{
    std::uint32_t value = 0;
    for (const char b : decipherBytes(hexToBytes(hex), table))
        value = (value << 8) | static_cast<std::uint8_t>(b);
    return value;
}
