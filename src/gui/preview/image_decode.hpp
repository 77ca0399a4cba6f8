// Images for the preview: recognised by their content, refused when their
// header declares a picture too large to hold, decoded to 8-bit RGBA with
// straight alpha and reduced to fit 2048 x 2048.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "gui/core/result_slot.hpp"
#include "gui/preview/image_resample.hpp"
#include "gui/preview/preview_lane.hpp"

namespace korvan {

inline constexpr std::size_t kPreviewImageBytes = std::size_t(50) << 20;
inline constexpr std::uint32_t kPreviewImageSide = 2048;
// The largest picture a decoder may hold in full: what a header may declare
// before anything is allocated for the pixels of a format decoded whole.
inline constexpr std::uint32_t kDecodeMaxSide = 16'384;
inline constexpr std::uint64_t kDecodeMaxPixels = 100'000'000;
// What a header may declare for a decoder that reduces while it decodes
// (JPEG by its DCT scale, lossy WebP, PNG row by row): it holds a reduced
// picture within the limits above, never the whole.
inline constexpr std::uint32_t kReduceMaxSide = 65'535;
inline constexpr std::uint64_t kReduceMaxPixels = 1'000'000'000;

// The preview uses the defaults; a fuzzer picks smaller ones to keep every
// decode it lets through cheap.
struct ImageLimits {
    std::uint32_t max_side = kDecodeMaxSide;
    std::uint64_t max_pixels = kDecodeMaxPixels;
    std::uint32_t max_reduced_side = kReduceMaxSide;
    std::uint64_t max_reduced_pixels = kReduceMaxPixels;
};

// The size an image of width x height is shown at: fitted inside 2048 x 2048
// keeping its aspect ratio (each side rounded, at least 1), never enlarged.
std::pair<std::uint32_t, std::uint32_t> preview_image_size(std::uint32_t width, std::uint32_t height);

// PNG, JPEG, GIF (first frame), WebP and BMP. Errors are the texts users read:
// "File too large for preview (>50MB)" or "Image decode failed: {reason}".
// A superseded ticket may stop the work early with an error nobody sees.
SlotResult<RgbaImage> decode_preview_image(std::span<const std::uint8_t> data, const PreviewTicket& ticket = {},
                                           const ImageLimits& limits = {});

}  // namespace korvan
