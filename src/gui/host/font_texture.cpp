#include "gui/host/font_texture.hpp"

#include <algorithm>
#include <cstdint>

namespace korvan {

FontTexture::FontTexture() {
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max_size_);
    glGenTextures(1, &id_);
    glBindTexture(GL_TEXTURE_2D, id_);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    const GLint white_with_alpha[] = {GL_ONE, GL_ONE, GL_ONE, GL_RED};
    glTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_RGBA, white_with_alpha);
}

FontTexture::~FontTexture() { glDeleteTextures(1, &id_); }

void FontTexture::sync(AtlasCanvas& canvas, ImFontAtlas& atlas) {
    canvas.max_height = std::min<int>(canvas.max_height, max_size_);
    atlas.SetTexID(reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(id_)));
    if (!needs_upload(canvas) || canvas.alpha.empty()) return;
    glBindTexture(GL_TEXTURE_2D, id_);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    if (canvas.resized) {
        glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, canvas.width, canvas.height, 0, GL_RED, GL_UNSIGNED_BYTE,
                     canvas.alpha.data());
    } else {
        const std::size_t offset = static_cast<std::size_t>(canvas.dirty_top) * canvas.width;
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, canvas.dirty_top, canvas.width, canvas.dirty_bottom - canvas.dirty_top,
                        GL_RED, GL_UNSIGNED_BYTE, canvas.alpha.data() + offset);
    }
    mark_uploaded(canvas);
}

}  // namespace korvan
