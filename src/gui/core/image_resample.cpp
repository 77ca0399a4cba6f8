/*
 * Shrinks an RGBA image to a given width and height with a separable triangle filter.
 * triangle_taps computes, once per axis, which source samples feed each output sample and their
 * normalised weights. across resamples one source row horizontally, weighting colour by alpha.
 * reduce_image blends those resampled rows vertically and caches them in a deque, so each source
 * row is resampled at most once. It then divides the colour by the blended alpha to get straight
 * alpha back.
 */
#include "gui/core/image_resample.hpp"

#include <algorithm>
#include <cmath>
#include <deque>
#include <utility>

namespace korvan {
namespace {

// The source samples one output sample is made of, and their weights.
struct Taps {
    std::uint32_t first = 0;
    std::vector<float> weights;
};

// Worked example, source 10 and target 4: scale is 2.5 and radius is 2.5. For output 0, centre is
// 0.75 and taps j=0..3 weigh 0.7, 0.9, 0.5 and 0.1. These sum to 2.2 and are normalised.
std::vector<Taps> triangle_taps(std::uint32_t source, std::uint32_t target) {
    const double scale = double(source) / target;
    // A radius of at least 1 makes enlarging still blend the two nearest samples instead of
    // picking one.
    const double radius = std::max(1.0, scale);
    std::vector<Taps> taps(target);
    for (std::uint32_t i = 0; i < target; ++i) {
        // Maps the output pixel's centre into source coordinates, where pixel centres sit at half
        // steps.
        const double centre = (i + 0.5) * scale - 0.5;
        const auto lo = static_cast<long long>(std::max(0.0, std::ceil(centre - radius)));
        const auto hi = std::min<long long>(source - 1, static_cast<long long>(std::floor(centre + radius)));
        Taps& t = taps[i];
        t.first = static_cast<std::uint32_t>(lo);
        double total = 0;
        for (long long j = lo; j <= hi; ++j) {
            const double w = std::max(0.0, 1.0 - std::fabs(double(j) - centre) / radius);
            t.weights.push_back(static_cast<float>(w));
            total += w;
        }
        if (total <= 0) {  // a centre past the edge: the nearest sample
            t.first = static_cast<std::uint32_t>(std::clamp<long long>(std::llround(centre), 0, source - 1));
            t.weights.assign(1, 1.0f);
            continue;
        }
        // Weights summing to 1 keep a flat area at its value.
        for (float& w : t.weights) w = static_cast<float>(w / total);
    }
    return taps;
}

// One source row resampled across, with alpha-weighted (premultiplied) colour.
std::vector<float> across(const RgbaImage& image, std::uint32_t row, const std::vector<Taps>& taps) {
    // Four floats per output pixel: red, green and blue premultiplied, then alpha.
    std::vector<float> out(taps.size() * 4, 0.0f);
    const std::uint8_t* src = image.pixels.data() + std::size_t(row) * image.width * 4;
    for (std::size_t x = 0; x < taps.size(); ++x) {
        float r = 0, g = 0, b = 0, a = 0;
        const Taps& t = taps[x];
        for (std::size_t k = 0; k < t.weights.size(); ++k) {
            const std::uint8_t* p = src + std::size_t(t.first + k) * 4;
            // Weighting by alpha keeps the colour of transparent pixels from bleeding into their
            // neighbours.
            const float wa = t.weights[k] * p[3];
            r += wa * p[0];
            g += wa * p[1];
            b += wa * p[2];
            a += wa;
        }
        out[x * 4] = r, out[x * 4 + 1] = g, out[x * 4 + 2] = b, out[x * 4 + 3] = a;
    }
    return out;
}

// Rounds to the nearest value and clamps to 0..255, since float sums can drift slightly past
// either end.
std::uint8_t to_byte(float v) { return static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L)); }

}  // namespace

RgbaImage reduce_image(const RgbaImage& image, std::uint32_t width, std::uint32_t height) {
    const std::vector<Taps> xs = triangle_taps(image.width, width);
    const std::vector<Taps> ys = triangle_taps(image.height, height);
    RgbaImage out;
    out.width = width;
    out.height = height;
    out.pixels.resize(std::size_t(width) * height * 4);
    // Rows resampled across, oldest first; output rows move down the source only.
    std::deque<std::pair<std::uint32_t, std::vector<float>>> rows;
    std::vector<float> sum(std::size_t(width) * 4);
    for (std::uint32_t y = 0; y < height; ++y) {
        const Taps& t = ys[y];
        while (!rows.empty() && rows.front().first < t.first) rows.pop_front();
        std::fill(sum.begin(), sum.end(), 0.0f);
        for (std::size_t k = 0; k < t.weights.size(); ++k) {
            const auto source_row = static_cast<std::uint32_t>(t.first + k);
            // A linear search is enough: the deque holds at most about one output row's taps.
            auto it = std::find_if(rows.begin(), rows.end(), [&](const auto& r) { return r.first == source_row; });
            // A missing row is resampled on demand and appended. Because tap starts only grow, the
            // deque stays in ascending row order.
            if (it == rows.end()) it = rows.insert(rows.end(), {source_row, across(image, source_row, xs)});
            const float w = t.weights[k];
            const std::vector<float>& row = it->second;
            for (std::size_t i = 0; i < sum.size(); ++i) sum[i] += w * row[i];
        }
        std::uint8_t* dst = out.pixels.data() + std::size_t(y) * width * 4;
        for (std::uint32_t x = 0; x < width; ++x) {
            // Both passes' weights sum to 1, so this is already an alpha in 0..255.
            const float a = sum[x * 4 + 3];
            // Where alpha is 0, colour becomes 0, so fully transparent pixels come out black.
            const float undo = a > 0 ? 1.0f / a : 0.0f;  // back to straight alpha
            dst[x * 4] = to_byte(sum[x * 4] * undo);
            dst[x * 4 + 1] = to_byte(sum[x * 4 + 1] * undo);
            dst[x * 4 + 2] = to_byte(sum[x * 4 + 2] * undo);
            dst[x * 4 + 3] = to_byte(a);
        }
    }
    return out;
}

}  // namespace korvan
