#pragma once

#include <cstdint>

// The pen of the printed page; widths are in page units.
struct PagePen {
    enum class Mode { Copy };
    enum class Style { Solid, Dash, Dot, Clear };

    std::int32_t colour = 0; // 0x00BBGGRR
    Mode mode = Mode::Copy;
    Style style = Style::Solid;
    int width = 1;

    bool operator==(const PagePen &) const = default;
};
