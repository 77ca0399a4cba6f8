// The preview's image decoding on hostile bytes, with limits small enough
// that every image the header check lets through decodes in moments: the
// check must refuse any picture past them before the decoder allocates it, so
// a decoded image never exceeds them. A decoded image is then reduced to a
// size the input's last two bytes pick, as a large one would be for showing.
#include <cstdint>

#include "gui/preview/image_decode.hpp"
#include "gui/preview/image_resample.hpp"

namespace {

constexpr korvan::ImageLimits kLimits{
    .max_side = 1024, .max_pixels = 1u << 20, .max_reduced_side = 4096, .max_reduced_pixels = 1u << 22};

[[noreturn]] void broken() { __builtin_trap(); }

bool well_formed(const korvan::RgbaImage& image) {
    return image.width >= 1 && image.height >= 1 &&
           image.pixels.size() == std::size_t(image.width) * image.height * 4;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace korvan;
    const auto image = decode_preview_image({data, size}, {}, kLimits);
    if (!image) {
        if (!image.error().starts_with("Image decode failed: ")) broken();
        return 0;
    }
    if (!well_formed(*image) || image->width > kLimits.max_side || image->height > kLimits.max_side ||
        std::uint64_t(image->width) * image->height > kLimits.max_pixels) {
        broken();
    }
    const std::uint32_t width = 1 + data[size - 1] % image->width;
    const std::uint32_t height = 1 + data[size - 2] % image->height;
    const auto reduced = reduce_image(*image, width, height);
    if (!reduced || !well_formed(*reduced) || reduced->width != width || reduced->height != height) broken();
    return 0;
}
