/*
 * Maps and parses each font face once per path and face index, in a process-wide cache that also
 * keeps failures as null entries, so an unreadable file is tried only once.
 */
#include "gui/platform/font_faces.hpp"

#include <map>
#include <memory>
#include <utility>

namespace korvan {

const FontFace* load_face(const FontFile& file) {
    static std::map<std::pair<std::filesystem::path, int>, std::unique_ptr<FontFace>> cache;
    const auto key = std::make_pair(file.path, file.face);
    if (auto it = cache.find(key); it != cache.end()) return it->second.get();
    std::unique_ptr<FontFace> loaded;
    // Glyphs are read where they lie: no read-ahead of the rest of the file.
    if (auto map = ReadMap::open(file.path, MADV_RANDOM); map && map->size() > 0) {
        loaded = std::make_unique<FontFace>();
        loaded->bytes = std::move(*map);
        loaded->face = file.face;
        const unsigned char* data = loaded->bytes.data();
        const int offset = stbtt_GetFontOffsetForIndex(data, file.face);
        // A negative offset means the face index lies beyond the file's faces; either failure
        // drops the parse and caches null.
        if (offset < 0 || !stbtt_InitFont(&loaded->info, data, offset)) loaded.reset();
    }
    return cache.emplace(key, std::move(loaded)).first->second.get();
}

bool has_glyph(const FontFace& face, char32_t code_point) {
    // Glyph index 0 is the missing-glyph, so it counts as absent.
    return code_point != 0 && stbtt_FindGlyphIndex(&face.info, static_cast<int>(code_point)) != 0;
}

}  // namespace korvan
