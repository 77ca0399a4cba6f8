// The coder methods of 7z folders: their names, and which chains libarchive's
// 7z reader (3.6.2) decodes, so that extraction can refuse the others by name
// before the library reports them as damage.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "lib/sevenz/sevenz_streams.hpp"

namespace korvan::sevenz {

enum class Method {
    Copy, Lzma, Lzma2, Bzip2, Deflate, Deflate64, Ppmd, Aes,
    Bcj, Bcj2, Ppc, Ia64, Arm, Armt, Sparc, Delta, Arm64, RiscV,
    Other,
};

// The method a coder id names; an empty id is Copy, as 7-Zip reads it.
Method method_of(std::span<const std::uint8_t> id);

// "LZMA2", "ARM", ... or the id in hex for a method not known here.
std::string method_name(const Coder& coder);

// The folder's methods in stored order, e.g. "ARM, LZMA".
std::string folder_methods(const Folder& folder);

// Why libarchive cannot decode the folder, when that is known from its
// methods alone; nothing when it can, or when only decoding will tell.
std::optional<std::string> undecodable(const Folder& folder);

}  // namespace korvan::sevenz
