// Image files made by the tests: PNG, JPEG and BMP through stb_image_write,
// large ones through libpng and libjpeg, WebP through libwebp, GIF by a small
// encoder of our own.
#pragma once

#include <cstdint>
#include <string>

namespace korvan::test {

// A w x h picture: a horizontal red ramp, green 128, blue from the row, alpha
// 255 except where `alpha` is given for the top-left pixel.
std::string png_bytes(int width, int height, std::uint8_t alpha = 255);
std::string jpeg_bytes(int width, int height);
// A w x h photograph-like JPEG (colour ramps with a fine grain, quality 88),
// encoded a row at a time, so pictures of hundreds of megapixels are made
// without holding their pixels; baseline unless asked for progressive.
std::string large_jpeg_bytes(int width, int height, bool progressive = false);
std::string bmp_bytes(int width, int height);
// An RGBA PNG written a row at a time by libpng: its left half transparent
// green, its right half opaque red; Adam7-interlaced when asked.
std::string halves_png_bytes(int width, int height, bool interlaced);
std::string webp_bytes(int width, int height);  // lossless
std::string lossy_webp_bytes(int width, int height);
// Two-colour GIF: red on even columns, blue on odd ones.
std::string gif_bytes(int width, int height);

}  // namespace korvan::test
