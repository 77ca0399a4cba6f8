/*
 * Draws the toolkit's draw lists with one shader program and one vertex array holding a vertex and
 * an index buffer. create_gl_renderer builds the program, either from the cached driver binary or
 * by compiling and then storing it. It then sets all fixed GL state once and marks the backend as
 * supporting vertex offsets. render sets the projection for the frame's size, streams each draw
 * list into the two buffers and issues one scissored indexed draw per command. destroy_gl_renderer
 * deletes the GL objects and undoes the backend fields, so the three must run in that order with
 * the context current.
 */
#include "gui/host/gl_renderer.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "gui/host/program_cache.hpp"

namespace korvan {
namespace {

// Positions arrive in the toolkit's pixel space and are mapped to clip space by the projection set
// each frame; UV and colour pass straight through.
constexpr const char* kVertexShader = R"(#version 330 core
layout (location = 0) in vec2 position;
layout (location = 1) in vec2 uv;
layout (location = 2) in vec4 color;
uniform mat4 projection;
out vec2 frag_uv;
out vec4 frag_color;
void main() {
    frag_uv = uv;
    frag_color = color;
    gl_Position = projection * vec4(position, 0, 1);
}
)";

// Texture unit 0 is the only one used: set_fixed_state points this sampler at it once.
constexpr const char* kFragmentShader = R"(#version 330 core
in vec2 frag_uv;
in vec4 frag_color;
uniform sampler2D atlas;
layout (location = 0) out vec4 out_color;
void main() {
    out_color = frag_color * texture(atlas, frag_uv);
}
)";

// glGetString returns null when no context is current or the name is unknown; that becomes an
// empty part of the key.
std::string gl_text(GLenum name) {
    const auto* text = reinterpret_cast<const char*>(glGetString(name));
    return text != nullptr ? text : "";
}

// The driver and the sources: a binary is only valid for the same of both.
std::string program_key() {
    return gl_text(GL_VENDOR) + "\n" + gl_text(GL_RENDERER) + "\n" + gl_text(GL_VERSION) + "\n" + kVertexShader +
           kFragmentShader;
}

bool linked(GLuint program) {
    GLint status = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &status);
    return status == GL_TRUE;
}

// A shader's or a program's log, read with that object's two calls.
template <auto get_parameter, auto get_log>
std::string info_log(GLuint object) {
    GLint length = 0;
    get_parameter(object, GL_INFO_LOG_LENGTH, &length);
    // At least one byte, so data() has room even when the driver reports no log; c_str() below
    // then drops the terminating NUL the driver wrote and anything after it.
    std::string log(static_cast<std::size_t>(std::max(length, 1)), '\0');
    get_log(object, length, nullptr, log.data());
    return log.c_str();
}

Result<GLuint> compiled_shader(GLenum kind, const char* source) {
    const GLuint shader = glCreateShader(kind);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint status = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &status);
    // The caller owns a shader returned here; on failure it is already deleted.
    if (status == GL_TRUE) return shader;
    const std::string log = info_log<glGetShaderiv, glGetShaderInfoLog>(shader);
    glDeleteShader(shader);
    return fail(Error(log).wrap("Cannot compile the window's shaders"));
}

Result<void> compile_into(GLuint program) {
    auto vertex = compiled_shader(GL_VERTEX_SHADER, kVertexShader);
    if (!vertex) return fail(vertex.error());
    auto fragment = compiled_shader(GL_FRAGMENT_SHADER, kFragmentShader);
    if (!fragment) {
        // The vertex shader is deleted here because the caller only sees the error.
        glDeleteShader(*vertex);
        return fail(fragment.error());
    }
    glAttachShader(program, *vertex);
    glAttachShader(program, *fragment);
    glLinkProgram(program);
    // After linking the program keeps its own code, so the shaders can be detached and deleted at
    // once, whether or not the link succeeded.
    glDetachShader(program, *vertex);
    glDetachShader(program, *fragment);
    glDeleteShader(*vertex);
    glDeleteShader(*fragment);
    if (!linked(program)) return fail(Error(info_log<glGetProgramiv, glGetProgramInfoLog>(program)).wrap("Cannot link the window's shaders"));
    return {};
}

bool load_cached(GLuint program, const std::filesystem::path& cache, const std::string& key) {
    const auto binary = read_program_binary(cache, key);
    if (!binary) return false;
    // A driver that rejects the bytes, for example after an update the key did not catch, leaves
    // the program unlinked, and make_program falls back to compiling into the same object.
    glProgramBinary(program, binary->format, binary->bytes.data(), static_cast<GLsizei>(binary->bytes.size()));
    return linked(program);
}

// A failed store only costs the next start its compile.
void store(GLuint program, const std::filesystem::path& cache, std::string key) {
    GLint formats = 0, length = 0;
    glGetIntegerv(GL_NUM_PROGRAM_BINARY_FORMATS, &formats);
    glGetProgramiv(program, GL_PROGRAM_BINARY_LENGTH, &length);
    // No binary formats means the driver cannot hand a program back, so there is nothing to store.
    if (formats <= 0 || length <= 0) return;
    ProgramBinary binary{.key = std::move(key), .bytes = std::vector<std::uint8_t>(static_cast<std::size_t>(length))};
    GLsizei written = 0;
    GLenum format = 0;
    glGetProgramBinary(program, length, &written, &format, binary.bytes.data());
    if (written <= 0) return;
    // The driver may write fewer bytes than it first reported; only those are kept.
    binary.bytes.resize(static_cast<std::size_t>(written));
    binary.format = format;
    (void)write_program_binary(cache, binary);
}

Result<GLuint> make_program(const std::filesystem::path& cache) {
    const GLuint program = glCreateProgram();
    // The key reads driver strings, so it needs the current context, and it is only built when a
    // cache path exists.
    const std::string key = cache.empty() ? std::string() : program_key();
    if (!cache.empty() && load_cached(program, cache, key)) return program;
    // Set before linking so the driver keeps the program retrievable for store.
    glProgramParameteri(program, GL_PROGRAM_BINARY_RETRIEVABLE_HINT, GL_TRUE);
    if (auto compiled = compile_into(program); !compiled) {
        glDeleteProgram(program);
        return fail(compiled.error());
    }
    if (!cache.empty()) store(program, cache, key);
    return program;
}

void set_vertex_layout() {
    // With a buffer bound, the "pointer" is a byte offset into it, not an address.
    const auto offset = [](std::size_t bytes) { return reinterpret_cast<const void*>(bytes); };
    glEnableVertexAttribArray(0);
    glEnableVertexAttribArray(1);
    glEnableVertexAttribArray(2);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, sizeof(ImDrawVert), offset(offsetof(ImDrawVert, pos)));
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, sizeof(ImDrawVert), offset(offsetof(ImDrawVert, uv)));
    // The colour is four bytes normalised to 0..1 (255 becomes 1.0), matching the shader's vec4.
    glVertexAttribPointer(2, 4, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(ImDrawVert), offset(offsetof(ImDrawVert, col)));
}

// Straight alpha blending, no depth or culling, the one program and its
// buffers. Nothing else in the window changes this state (the textures'
// uploads and the clear leave it alone), so it is set once.
void set_fixed_state(const GlRenderer& renderer) {
    glEnable(GL_BLEND);
    glBlendEquation(GL_FUNC_ADD);
    // Alpha uses its own factors, so the framebuffer's alpha builds up as src + dst·(1−src) rather
    // than being squared.
    glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    glDisable(GL_CULL_FACE);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_STENCIL_TEST);
    glUseProgram(renderer.program);
    glUniform1i(glGetUniformLocation(renderer.program, "atlas"), 0);
    // The vertex array is bound first because it records the element buffer binding and the
    // attribute layout that follow.
    glBindVertexArray(renderer.vertex_array);
    glBindBuffer(GL_ARRAY_BUFFER, renderer.vertices);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, renderer.indices);
    set_vertex_layout();
}

// The toolkit's coordinates (top left at DisplayPos) mapped onto the framebuffer.
void set_projection(const GlRenderer& renderer, const ImDrawData& frame, int width, int height) {
    glViewport(0, 0, width, height);
    const float l = frame.DisplayPos.x, r = frame.DisplayPos.x + frame.DisplaySize.x;
    const float t = frame.DisplayPos.y, b = frame.DisplayPos.y + frame.DisplaySize.y;
    // Column-major orthographic matrix. With DisplayPos (0,0) and size 800×600: x 0 maps to −1 and
    // 800 to +1; y 0 maps to +1 and 600 to −1, so the toolkit's top is clip space's top.
    const float projection[16] = {
        2.0f / (r - l), 0, 0, 0, 0, 2.0f / (t - b), 0, 0, 0, 0, -1.0f, 0, (r + l) / (l - r), (t + b) / (b - t), 0, 1.0f,
    };
    glUniformMatrix4fv(renderer.projection, 1, GL_FALSE, projection);
}

// Buffers grow to the largest list drawn and are then overwritten in place.
void upload(GLenum target, GLsizeiptr& room, GLsizeiptr bytes, const void* data) {
    // For lists of 10 KB and then 4 KB, the first reallocates to 10 KB and the second only
    // overwrites the first 4 KB. The buffer bound at the target is the one written, which
    // set_fixed_state leaves bound for good.
    if (bytes > room) {
        room = bytes;
        glBufferData(target, room, nullptr, GL_STREAM_DRAW);
    }
    glBufferSubData(target, 0, bytes, data);
}

void draw_command(const ImDrawCmd& command, const ImDrawData& frame, int height) {
    const ImVec2 scale = frame.FramebufferScale, origin = frame.DisplayPos;
    // Clip rectangles are in display coordinates; subtracting the origin and scaling gives
    // framebuffer pixels.
    const float x0 = (command.ClipRect.x - origin.x) * scale.x, y0 = (command.ClipRect.y - origin.y) * scale.y;
    const float x1 = (command.ClipRect.z - origin.x) * scale.x, y1 = (command.ClipRect.w - origin.y) * scale.y;
    // An empty or inverted clip rectangle would give a negative scissor size; such commands draw
    // nothing and are skipped.
    if (x1 <= x0 || y1 <= y0) return;
    // GL counts scissor rows from the bottom. With a height of 600 and a clip from y 100 to 200,
    // the scissor starts at row 400 and is 100 rows tall.
    glScissor(static_cast<GLint>(x0), static_cast<GLint>(height - y1), static_cast<GLsizei>(x1 - x0),
              static_cast<GLsizei>(y1 - y0));
    // A texture ID carries the GL texture name as a pointer-sized integer, the encoding used by
    // FontTexture and GlTexture.
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(reinterpret_cast<std::uintptr_t>(command.GetTexID())));
    constexpr GLenum kIndexType = sizeof(ImDrawIdx) == 2 ? GL_UNSIGNED_SHORT : GL_UNSIGNED_INT;
    // The base vertex lets a list's indices restart per command, which the RendererHasVtxOffset
    // flag promises; the index offset is converted to bytes within the bound element buffer.
    glDrawElementsBaseVertex(GL_TRIANGLES, static_cast<GLsizei>(command.ElemCount), kIndexType,
                             reinterpret_cast<const void*>(command.IdxOffset * sizeof(ImDrawIdx)),
                             static_cast<GLint>(command.VtxOffset));
}

}  // namespace

Result<GlRenderer> create_gl_renderer(const std::filesystem::path& program_cache) {
    auto program = make_program(program_cache);
    if (!program) return fail(program.error());
    GlRenderer renderer;
    renderer.program = *program;
    // The location is looked up once; set_projection writes it every frame.
    renderer.projection = glGetUniformLocation(renderer.program, "projection");
    glGenVertexArrays(1, &renderer.vertex_array);
    glGenBuffers(1, &renderer.vertices);
    glGenBuffers(1, &renderer.indices);
    // Everything bound here stays bound for the renderer's life, and render and upload rely on it.
    set_fixed_state(renderer);
    ImGuiIO& io = ImGui::GetIO();
    io.BackendRendererName = "korvan_gl";
    // This flag lets the toolkit split large lists into commands with VtxOffset, which
    // draw_command honours.
    io.BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
    return renderer;
}

void render(GlRenderer& renderer, const ImDrawData& frame) {
    // The framebuffer size is the display size times the scale, for example 800×600 at scale 2
    // gives 1600×1200; a minimised window gives zero and draws nothing.
    const int width = static_cast<int>(frame.DisplaySize.x * frame.FramebufferScale.x);
    const int height = static_cast<int>(frame.DisplaySize.y * frame.FramebufferScale.y);
    if (width <= 0 || height <= 0) return;
    set_projection(renderer, frame, width, height);
    // Scissored only while drawing: the next frame's clear must reach every pixel.
    glEnable(GL_SCISSOR_TEST);
    for (int n = 0; n < frame.CmdListsCount; ++n) {
        const ImDrawList& list = *frame.CmdLists[n];
        // Each list overwrites the buffers that the previous list's draws read; GL runs the
        // commands in order, so those draws still see their own data.
        upload(GL_ARRAY_BUFFER, renderer.vertex_room, list.VtxBuffer.Size * static_cast<GLsizeiptr>(sizeof(ImDrawVert)),
               list.VtxBuffer.Data);
        upload(GL_ELEMENT_ARRAY_BUFFER, renderer.index_room,
               list.IdxBuffer.Size * static_cast<GLsizeiptr>(sizeof(ImDrawIdx)), list.IdxBuffer.Data);
        for (const ImDrawCmd& command : list.CmdBuffer) draw_command(command, frame, height);
    }
    glDisable(GL_SCISSOR_TEST);
}

void destroy_gl_renderer(GlRenderer& renderer) {
    glDeleteBuffers(1, &renderer.vertices);
    glDeleteBuffers(1, &renderer.indices);
    glDeleteVertexArrays(1, &renderer.vertex_array);
    glDeleteProgram(renderer.program);
    // Zeroing resets the room counts too, so a renderer created again later starts with fresh
    // buffers.
    renderer = GlRenderer{};
    ImGuiIO& io = ImGui::GetIO();
    io.BackendRendererName = nullptr;
    // With the renderer gone, the toolkit must not go on emitting vertex offsets.
    io.BackendFlags &= ~ImGuiBackendFlags_RendererHasVtxOffset;
}

}  // namespace korvan
