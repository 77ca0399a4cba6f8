// Draws the toolkit's frames with OpenGL 3.3: one program, one vertex and
// index buffer, the textures the draw commands name. The program comes from
// the driver's own binary of it when the cache holds one (program_cache.hpp).
// Needs the window's GL context current for every call.
#pragma once

#include <GL/gl.h>
#include <imgui.h>

#include <filesystem>

#include "lib/common/error.hpp"

namespace korvan {

struct GlRenderer {
    GLuint program = 0;
    GLint projection = -1;
    GLuint vertex_array = 0;
    GLuint vertices = 0;
    GLuint indices = 0;
    GLsizeiptr vertex_room = 0;
    GLsizeiptr index_room = 0;
};

// Makes the program (from `program_cache` when it holds this driver's binary,
// else compiled, and then stored there) and the buffers; fails with the
// driver's compile or link log.
Result<GlRenderer> create_gl_renderer(const std::filesystem::path& program_cache);
void render(GlRenderer& renderer, const ImDrawData& frame);
void destroy_gl_renderer(GlRenderer& renderer);

}  // namespace korvan
