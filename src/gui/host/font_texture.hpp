// The font atlas's texture in OpenGL: one channel of coverage, drawn as white
// with that alpha through a swizzle (a quarter of an RGBA copy), updated with
// the rows the atlas canvas changed. Needs the window's GL context current.
#pragma once

#include <GL/gl.h>
#include <imgui.h>

#include "gui/platform/atlas_canvas.hpp"

namespace korvan {

class FontTexture {
public:
    FontTexture();
    ~FontTexture();
    FontTexture(const FontTexture&) = delete;
    FontTexture& operator=(const FontTexture&) = delete;

    // Sends what changed in `canvas` since the last call (all of it after a
    // growth) and points `atlas` at the texture; caps the canvas at the
    // largest texture the driver takes.
    void sync(AtlasCanvas& canvas, ImFontAtlas& atlas);

private:
    GLuint id_ = 0;
    GLint max_size_ = 0;
};

}  // namespace korvan
