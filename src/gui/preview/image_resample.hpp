// Reducing an RGBA picture with a triangle (linear) filter.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace korvan {

struct RgbaImage {
    std::vector<std::uint8_t> pixels;  // width * height * 4, rows top to bottom, straight alpha
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// `image` resampled to width x height (each at most the image's own), edges
// clamped and colours weighted by their alpha, so transparent pixels lend no
// colour to their neighbours. Works a few rows at a time: beside the two
// images it holds only the filter's rows. Gives nothing once `stop` (asked
// between rows) says the result is no longer wanted.
std::optional<RgbaImage> reduce_image(const RgbaImage& image, std::uint32_t width, std::uint32_t height,
                                      const std::function<bool()>& stop = {});

}  // namespace korvan
