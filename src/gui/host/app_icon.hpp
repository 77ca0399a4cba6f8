// The window icon, a PNG held in the program.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace korvan {

extern const unsigned char kAppIconPng[];
extern const std::size_t kAppIconPngSize;

struct IconImage {
    std::vector<std::uint8_t> rgba;
    int width = 0;
    int height = 0;
};

// The icon decoded to RGBA; nothing when it does not decode.
std::optional<IconImage> decode_app_icon();

}  // namespace korvan
