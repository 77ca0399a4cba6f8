// Decoding of the folder that holds an encoded 7z header: Copy, LZMA or LZMA2
// through liblzma's raw decoder. An encrypted header is refused.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "lib/common/error.hpp"
#include "lib/sevenz/sevenz_streams.hpp"

namespace korvan::sevenz {

// The folder's output, checked against its size and its CRC when stored.
Result<std::vector<std::uint8_t>> decode_header_folder(const Folder& folder, std::span<const std::uint8_t> packed);

}  // namespace korvan::sevenz
