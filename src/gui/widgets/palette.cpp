/*
 * Defines the light and dark colour sets, each built once on first use from 0xRRGGBB constants.
 */
#include "gui/app.hpp"

namespace korvan {
namespace {

// Splits 0xRRGGBB into bytes at full opacity: 0x007aff gives {0x00, 0x7a, 0xff, 255}. The casts
// drop any bits above the low 24.
constexpr Rgba hex(std::uint32_t rgb) {
    return Rgba{static_cast<std::uint8_t>(rgb >> 16), static_cast<std::uint8_t>(rgb >> 8),
                static_cast<std::uint8_t>(rgb), 255};
}

}  // namespace

const Palette& light_palette() {
    // Initialisation is positional, so the values must follow Palette's member order; both
    // palettes list 23.
    static const Palette palette{
        hex(0xf6f6f6), hex(0xececec), hex(0xfafafc), hex(0xeeeef0), hex(0xf0f0f4), hex(0xe6ebf8),
        hex(0xe8e8eb), hex(0xffffff), hex(0x1c1c1e), hex(0x636366), hex(0x8e8e93), hex(0xffffff),
        hex(0x007aff), hex(0x34c759), hex(0xff3b30), hex(0xdcdcde), hex(0xd1d1d6), hex(0xc8c8cd),
        hex(0x007aff), hex(0xf2f2f7), hex(0xe5e5ea), hex(0xd1d1d6), hex(0xe5e5ea),
    };
    return palette;
}

const Palette& dark_palette() {
    static const Palette palette{
        hex(0x1e1e1e), hex(0x2d2d30), hex(0x232326), hex(0x222224), hex(0x28282c), hex(0x2d3241),
        hex(0x2c2c30), hex(0x323237), hex(0xe6e6eb), hex(0x9b9ba2), hex(0x64646c), hex(0xffffff),
        hex(0x785adc), hex(0x32cd64), hex(0xff453a), hex(0x37373c), hex(0x3c3c42), hex(0x46464e),
        hex(0x785adc), hex(0x37373c), hex(0x414148), hex(0x4b4b52), hex(0x323237),
    };
    return palette;
}

}  // namespace korvan
