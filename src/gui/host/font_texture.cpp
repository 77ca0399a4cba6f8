/*
 * Keeps the font atlas's one-channel GL texture in step with the atlas canvas. The constructor
 * makes the texture and reads the driver's size limit. Each sync then caps the canvas at that
 * limit and hands the texture's name to the atlas. It sends either the whole used area after a
 * resize or only the dirty band of rows, and then marks the canvas uploaded.
 */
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
    // The red channel becomes alpha and RGB reads as one, so the shader's sample times the vertex
    // colour gives that colour at the glyph's coverage.
    const GLint white_with_alpha[] = {GL_ONE, GL_ONE, GL_ONE, GL_RED};
    glTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_RGBA, white_with_alpha);
}

FontTexture::~FontTexture() { glDeleteTextures(1, &id_); }

void FontTexture::sync(AtlasCanvas& canvas, ImFontAtlas& atlas) {
    // The cap is applied on every call, before the upload check, so the canvas can never be grown
    // past a size the driver would refuse.
    canvas.max_height = std::min<int>(canvas.max_height, max_size_);
    atlas.SetTexID(reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(id_)));
    if (!needs_upload(canvas) || canvas.alpha == nullptr) return;
    glBindTexture(GL_TEXTURE_2D, id_);
    // Rows of one byte per pixel are seldom multiples of four, so the default alignment of 4 would
    // skew every row after the first.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    const auto send_rows = [&](int top, int bottom) {
        if (bottom > top) {
            glTexSubImage2D(GL_TEXTURE_2D, 0, 0, top, canvas.width, bottom - top, GL_RED, GL_UNSIGNED_BYTE,
                            canvas.row(top));
        }
    };
    if (canvas.resized) {
        // A new texture starts zeroed: only the rows holding glyphs are sent.
        glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, canvas.width, canvas.height, 0, GL_RED, GL_UNSIGNED_BYTE, nullptr);
        send_rows(0, std::min(canvas.used_rows(), canvas.height));
    } else {
        send_rows(canvas.dirty_top, canvas.dirty_bottom);
    }
    mark_uploaded(canvas);
}

}  // namespace korvan
