// Reducing an RGBA picture with a triangle (linear) filter.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace korvan {

struct RgbaImage {
    std::vector<std::uint8_t> pixels;  // width * height * 4, rows top to bottom, straight alpha
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// For each output sample, the source samples it is made of: `count` of them
// from `first` (the same count for all, with zero weights where the filter
// is narrower), so the loops run without branches.
struct ResampleFilter {
    std::size_t count = 1;
    std::vector<std::uint32_t> first;
    std::vector<float> weights;  // count per output sample
};

// Reduces a picture whose rows arrive one at a time, top to bottom, for
// decoders that never hold it whole: beside the result it keeps only the
// rows the filter spans, resampled across.
class RowReducer {
public:
    // `weigh_alpha`: whether the rows may hold pixels that are not opaque.
    RowReducer(std::uint32_t source_width, std::uint32_t source_height, std::uint32_t width, std::uint32_t height,
               bool weigh_alpha);
    // The next source row: source_width RGBA pixels, straight alpha.
    void add_row(const std::uint8_t* rgba);
    // The result, once every source row was added.
    RgbaImage take() { return std::move(out_); }

private:
    ResampleFilter xs_, ys_;
    bool weigh_alpha_;
    RgbaImage out_;
    std::vector<float> ring_, sum_;
    std::uint32_t rows_in_ = 0, rows_out_ = 0;
};

// `image` resampled to width x height (each at most the image's own), edges
// clamped and colours weighted by their alpha, so transparent pixels lend no
// colour to their neighbours. Works a few rows at a time: beside the two
// images it holds only the filter's rows. Gives nothing once `stop` (asked
// between rows) says the result is no longer wanted.
std::optional<RgbaImage> reduce_image(const RgbaImage& image, std::uint32_t width, std::uint32_t height,
                                      const std::function<bool()>& stop = {});

}  // namespace korvan
