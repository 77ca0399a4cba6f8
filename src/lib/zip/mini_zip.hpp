// One-entry ZIP images: compressed bytes that no writer has seen (a deflate
// stream assembled from chunks, a zstd frame) wrapped as a complete archive,
// so the write phase copies them like any other entry. The image has no date
// and no attributes; its only flag marks a non-ASCII name as UTF-8.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace korvan::zip {

// The whole image, allocated once at its exact size (2n + d + 98 bytes).
std::vector<std::uint8_t> build_raw_mini_zip(std::string_view name, std::span<const std::uint8_t> data,
                                             std::uint32_t size, std::uint32_t crc, std::uint16_t method,
                                             std::uint16_t version);

// The image's parts, for writing it piece by piece into a sink: the local
// header (30 + n bytes) before the data, the central directory and end
// record (n + 68 bytes) after it.
struct MiniZipFields {
    std::string_view name;
    std::uint32_t size = 0;
    std::uint32_t crc = 0;
    std::uint16_t method = 0;
    std::uint16_t version = 0;
    std::uint32_t data_size = 0;
};
std::vector<std::uint8_t> mini_zip_head(const MiniZipFields& f);
std::vector<std::uint8_t> mini_zip_tail(const MiniZipFields& f);

}  // namespace korvan::zip
