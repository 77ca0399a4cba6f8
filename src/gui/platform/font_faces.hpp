// Font files, each mapped once per process and shared by every size and face
// drawn from it: the atlas is handed the map itself, never a copy.
#pragma once

#include <stb_truetype.h>

#include <filesystem>

#include "lib/common/mapped_file.hpp"

namespace korvan {

struct FontFile {
    std::filesystem::path path;
    int face = 0;  // face index inside a collection
};

struct FontFace {
    ReadMap bytes;
    int face = 0;
    stbtt_fontinfo info{};
};

// The face mapped and parsed, cached for the life of the process; null when
// the file cannot be read or is no font.
const FontFace* load_face(const FontFile& file);

// Whether `face` has a glyph for `code_point` (never for zero).
bool has_glyph(const FontFace& face, char32_t code_point);

}  // namespace korvan
