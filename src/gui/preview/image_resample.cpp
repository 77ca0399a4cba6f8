#include "gui/preview/image_resample.hpp"

#include "lib/common/pool.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <utility>

namespace korvan {
namespace {

// Rows of output per parallel band at the least, and bands at the most.
constexpr std::uint32_t kBandRows = 64;
constexpr std::uint32_t kMaxBands = 8;

using Filter = ResampleFilter;

// The source range one output sample's triangle covers.
std::pair<long long, long long> reach(std::uint32_t i, double scale, double radius, std::uint32_t source) {
    const double centre = (i + 0.5) * scale - 0.5;
    const auto lo = static_cast<long long>(std::max(0.0, std::ceil(centre - radius)));
    const auto hi = std::min<long long>(source - 1, static_cast<long long>(std::floor(centre + radius)));
    return {lo, std::max(lo, hi)};
}

Filter triangle_filter(std::uint32_t source, std::uint32_t target) {
    const double scale = double(source) / target;
    const double radius = std::max(1.0, scale);
    Filter f;
    for (std::uint32_t i = 0; i < target; ++i) {
        const auto [lo, hi] = reach(i, scale, radius, source);
        f.count = std::max<std::size_t>(f.count, static_cast<std::size_t>(hi - lo + 1));
    }
    f.first.resize(target);
    f.weights.assign(std::size_t(target) * f.count, 0.0f);
    for (std::uint32_t i = 0; i < target; ++i) {
        const double centre = (i + 0.5) * scale - 0.5;
        const auto [lo, hi] = reach(i, scale, radius, source);
        const auto start = std::clamp<long long>(lo, 0, static_cast<long long>(source - f.count));
        f.first[i] = static_cast<std::uint32_t>(start);
        float* w = &f.weights[std::size_t(i) * f.count];
        double total = 0;
        for (long long j = lo; j <= hi; ++j) {
            const double weight = std::max(0.0, 1.0 - std::fabs(double(j) - centre) / radius);
            w[j - start] = static_cast<float>(weight);
            total += weight;
        }
        if (total <= 0) {  // a centre past the edge: the nearest sample alone
            w[std::clamp<long long>(std::llround(centre), lo, hi) - start] = 1.0f;
            continue;
        }
        for (std::size_t k = 0; k < f.count; ++k) w[k] = static_cast<float>(w[k] / total);
    }
    return f;
}

bool opaque(const RgbaImage& image) {
    for (std::size_t i = 3; i < image.pixels.size(); i += 4) {
        if (image.pixels[i] != 255) return false;
    }
    return true;
}

// One source row resampled across into `out`; colour weighted by alpha unless
// the picture is opaque (then the weight would be the same everywhere).
void across(const std::uint8_t* src, const Filter& f, bool weigh_alpha, float* out) {
    const std::size_t width = f.first.size();
    for (std::size_t x = 0; x < width; ++x) {
        const std::uint8_t* p = src + std::size_t(f.first[x]) * 4;
        const float* w = &f.weights[x * f.count];
        float r = 0, g = 0, b = 0, a = 0;
        for (std::size_t k = 0; k < f.count; ++k, p += 4) {
            const float wa = weigh_alpha ? w[k] * p[3] : w[k];
            r += wa * p[0];
            g += wa * p[1];
            b += wa * p[2];
            a += w[k] * p[3];
        }
        out[x * 4] = r, out[x * 4 + 1] = g, out[x * 4 + 2] = b, out[x * 4 + 3] = a;
    }
}

std::uint8_t to_byte(float v) { return static_cast<std::uint8_t>(std::clamp(v, 0.0f, 255.0f) + 0.5f); }

// Output row `y` from the source rows it spans, each resampled across and
// kept in `ring` at its row number modulo the filter's count.
void down(const Filter& ys, std::uint32_t y, const std::vector<float>& ring, bool weigh_alpha,
          std::vector<float>& sum, std::uint8_t* dst) {
    const std::size_t stride = sum.size();
    std::fill(sum.begin(), sum.end(), 0.0f);
    for (std::size_t k = 0; k < ys.count; ++k) {
        const float w = ys.weights[std::size_t(y) * ys.count + k];
        if (w == 0.0f) continue;
        const float* row = &ring[((ys.first[y] + k) % ys.count) * stride];
        for (std::size_t i = 0; i < stride; ++i) sum[i] += w * row[i];
    }
    for (std::size_t x = 0; x < stride; x += 4) {
        const float a = sum[x + 3];
        const float undo = !weigh_alpha ? 1.0f : a > 0 ? 1.0f / a : 0.0f;  // back to straight alpha
        dst[x] = to_byte(sum[x] * undo);
        dst[x + 1] = to_byte(sum[x + 1] * undo);
        dst[x + 2] = to_byte(sum[x + 2] * undo);
        dst[x + 3] = to_byte(a);
    }
}

// Output rows [first_row, end_row): a band of its own, so bands run in parallel.
// Returns false when `stop` said to give up.
bool reduce_band(const RgbaImage& image, const Filter& xs, const Filter& ys, bool weigh_alpha, RgbaImage& out,
                 std::uint32_t first_row, std::uint32_t end_row, const std::function<bool()>& stop) {
    const std::size_t stride = std::size_t(out.width) * 4;
    // A ring of rows already resampled across; output rows only move down the source.
    std::vector<float> ring(ys.count * stride);
    std::vector<long long> ring_row(ys.count, -1);
    std::vector<float> sum(stride);
    for (std::uint32_t y = first_row; y < end_row; ++y) {
        if (stop && (y - first_row) % 32 == 0 && stop()) return false;
        for (std::size_t k = 0; k < ys.count; ++k) {
            const std::uint32_t source_row = ys.first[y] + static_cast<std::uint32_t>(k);
            if (ring_row[source_row % ys.count] == source_row) continue;
            across(image.pixels.data() + std::size_t(source_row) * image.width * 4, xs, weigh_alpha,
                   &ring[(source_row % ys.count) * stride]);
            ring_row[source_row % ys.count] = source_row;
        }
        down(ys, y, ring, weigh_alpha, sum, out.pixels.data() + std::size_t(y) * stride);
    }
    return true;
}

}  // namespace

RowReducer::RowReducer(std::uint32_t source_width, std::uint32_t source_height, std::uint32_t width,
                       std::uint32_t height, bool weigh_alpha)
    : xs_(triangle_filter(source_width, width)),
      ys_(triangle_filter(source_height, height)),
      weigh_alpha_(weigh_alpha),
      out_{std::vector<std::uint8_t>(std::size_t(width) * height * 4), width, height},
      ring_(ys_.count * std::size_t(width) * 4),
      sum_(std::size_t(width) * 4) {}

void RowReducer::add_row(const std::uint8_t* rgba) {
    across(rgba, xs_, weigh_alpha_, &ring_[(rows_in_ % ys_.count) * sum_.size()]);
    ++rows_in_;
    // An output row is made once the last source row it spans is in.
    while (rows_out_ < out_.height && ys_.first[rows_out_] + ys_.count <= rows_in_) {
        down(ys_, rows_out_, ring_, weigh_alpha_, sum_, out_.pixels.data() + std::size_t(rows_out_) * sum_.size());
        ++rows_out_;
    }
}

std::optional<RgbaImage> reduce_image(const RgbaImage& image, std::uint32_t width, std::uint32_t height,
                                      const std::function<bool()>& stop) {
    const Filter xs = triangle_filter(image.width, width);
    const Filter ys = triangle_filter(image.height, height);
    const bool weigh_alpha = !opaque(image);
    RgbaImage out;
    out.width = width;
    out.height = height;
    out.pixels.resize(std::size_t(width) * height * 4);
    const std::uint32_t bands = std::clamp<std::uint32_t>(height / kBandRows, 1, kMaxBands);
    std::atomic<bool> stopped{false};
    pool::for_each_index(bands, [&](std::size_t band) {
        const auto first_row = static_cast<std::uint32_t>(std::uint64_t(height) * band / bands);
        const auto end_row = static_cast<std::uint32_t>(std::uint64_t(height) * (band + 1) / bands);
        if (!reduce_band(image, xs, ys, weigh_alpha, out, first_row, end_row, stop)) stopped = true;
    });
    if (stopped) return std::nullopt;
    return out;
}

}  // namespace korvan
