/*
 * Decodes the embedded PNG icon into an RGBA pixel buffer for the window.
 */
#include "gui/host/app_icon.hpp"

#include <stb_image.h>

#include <memory>

namespace korvan {

std::optional<IconImage> decode_app_icon() {
    int width = 0, height = 0, channels = 0;
    std::unique_ptr<stbi_uc, void (*)(void*)> pixels(
        stbi_load_from_memory(kAppIconPng, static_cast<int>(kAppIconPngSize), &width, &height, &channels, 4),
        stbi_image_free);
    if (!pixels || width <= 0 || height <= 0) return std::nullopt;
    IconImage icon;
    icon.width = width;
    icon.height = height;
    // Four bytes per pixel because stb was asked for 4 channels whatever the PNG holds; the
    // product is taken in size_t.
    icon.rgba.assign(pixels.get(), pixels.get() + static_cast<std::size_t>(width) * height * 4);
    return icon;
}

}  // namespace korvan
