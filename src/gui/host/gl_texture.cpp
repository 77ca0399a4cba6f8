/*
 * Puts image previews into GL textures wrapped in Texture objects whose destructor deletes the GL
 * name. upload_gl_texture checks the pixel buffer against the size, uploads it and hands ownership
 * to the caller. id() packs the GL name into a pointer, the form the renderer unpacks from draw
 * commands.
 */
#include "gui/host/gl_texture.hpp"

#include <GL/gl.h>

#include <cstdint>

namespace korvan {
namespace {

class GlTexture : public Texture {
public:
    explicit GlTexture(GLuint id) : id_(id) {}
    // The deletion needs the GL context current, so these objects must be released before the
    // context goes.
    ~GlTexture() override { glDeleteTextures(1, &id_); }
    GlTexture(const GlTexture&) = delete;
    GlTexture& operator=(const GlTexture&) = delete;
    void* id() const override { return reinterpret_cast<void*>(static_cast<std::uintptr_t>(id_)); }

private:
    GLuint id_;
};

}  // namespace

std::unique_ptr<Texture> upload_gl_texture(const std::string&, const ImagePreviewData& image) {
    // Widened to size_t before multiplying; a 100×50 image must carry exactly 20,000 bytes.
    const std::size_t expected = static_cast<std::size_t>(image.width) * image.height * 4;
    if (image.width == 0 || image.height == 0 || image.rgba.size() != expected) return nullptr;
    GLuint id = 0;
    glGenTextures(1, &id);
    // Zero is never a valid texture name, so it means the driver gave none.
    if (id == 0) return nullptr;
    glBindTexture(GL_TEXTURE_2D, id);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, static_cast<GLsizei>(image.width), static_cast<GLsizei>(image.height), 0,
                 GL_RGBA, GL_UNSIGNED_BYTE, image.rgba.data());
    return std::make_unique<GlTexture>(id);
}

}  // namespace korvan
