#pragma once

#include <cstdint>
#include <string>

// A font of the printed page: face, size, styles and colour. The colour travels with
// the font, as the page's fonts carry it.
struct PageFont {
    std::string face = "Arial";
    int pointSize = 10;
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool strikeOut = false;
    // 0x00BBGGRR; 0 is black. Values with the top byte set name system colours.
    std::int32_t colour = 0;

    bool operator==(const PageFont &) const = default;
};
