/*
 * Drives ImGui frames without a window or renderer, so GUI tests can script input and inspect what
 * was drawn. A HeadlessUi owns one context on the process-wide font atlas. press, type, wheel and
 * the mouse setters store input that begin_input copies into the toolkit at the start of the next
 * frame; frame then clears the one-frame input. The free helpers read the draw data of the last
 * Render: vertices in a box, a painted colour, and glyph quad corners.
 */
#include "gui_support/headless_ui.hpp"

#include <algorithm>

#include "gui/platform/fonts.hpp"
#include "gui/platform/glyph_demand.hpp"
#include "gui/widgets/keys.hpp"
#include "gui/widgets/scoped.hpp"
#include "gui/widgets/theme.hpp"
#include "gui/window/central_view.hpp"

namespace korvan::test {
namespace {

// As the host does between frames, without its clock: every glyph the frame lacked.
constexpr std::chrono::hours kGlyphBudget{1};

// The GLFW backend's key map.
void map_keys(ImGuiIO& io) {
    io.KeyMap[ImGuiKey_Tab] = key::Tab;
    io.KeyMap[ImGuiKey_LeftArrow] = key::Left;
    io.KeyMap[ImGuiKey_RightArrow] = key::Right;
    io.KeyMap[ImGuiKey_UpArrow] = key::Up;
    io.KeyMap[ImGuiKey_DownArrow] = key::Down;
    io.KeyMap[ImGuiKey_PageUp] = key::PageUp;
    io.KeyMap[ImGuiKey_PageDown] = key::PageDown;
    io.KeyMap[ImGuiKey_Home] = key::Home;
    io.KeyMap[ImGuiKey_End] = key::End;
    io.KeyMap[ImGuiKey_Insert] = key::Insert;
    io.KeyMap[ImGuiKey_Delete] = key::Delete;
    io.KeyMap[ImGuiKey_Backspace] = key::Backspace;
    io.KeyMap[ImGuiKey_Space] = key::Space;
    io.KeyMap[ImGuiKey_Enter] = key::Enter;
    io.KeyMap[ImGuiKey_Escape] = key::Escape;
    io.KeyMap[ImGuiKey_KeyPadEnter] = key::KeypadEnter;
    // Relies on the six ImGuiKey letter values being consecutive, so k - ImGuiKey_A indexes 0..5
    // into the string; an uppercase letter's character code is the GLFW code for that key.
    for (int k : {ImGuiKey_A, ImGuiKey_C, ImGuiKey_V, ImGuiKey_X, ImGuiKey_Y, ImGuiKey_Z}) {
        static constexpr char kLetters[] = "ACVXYZ";
        io.KeyMap[k] = kLetters[k - ImGuiKey_A];
    }
}

}  // namespace

std::vector<std::pair<ImVec2, ImU32>> vertices_in(ImVec2 min, ImVec2 max) {
    std::vector<std::pair<ImVec2, ImU32>> out;
    const ImDrawData* data = ImGui::GetDrawData();
    for (int l = 0; l < data->CmdListsCount; ++l) {
        for (const ImDrawVert& v : data->CmdLists[l]->VtxBuffer) {
            if (v.pos.x >= min.x && v.pos.y >= min.y && v.pos.x <= max.x && v.pos.y <= max.y) out.emplace_back(v.pos, v.col);
        }
    }
    return out;
}

bool painted(const probe::Rect& rect, ImU32 colour) {
    const auto vertices = vertices_in(rect.min, rect.max);
    return std::any_of(vertices.begin(), vertices.end(), [&](const auto& v) { return v.second == colour; });
}

namespace {

// A glyph is four vertices whose texture coordinates run round a rectangle
// of the atlas (top-left, top-right, bottom-right, bottom-left); fills sample
// one white texel and lines a strip, so neither matches.
bool starts_glyph(const ImVector<ImDrawVert>& vertices, int v) {
    // Four vertices are needed from v, so a start within the last three is rejected.
    if (v + 3 >= vertices.Size) return false;
    const ImVec2 a = vertices[v].uv, b = vertices[v + 1].uv, c = vertices[v + 2].uv, d = vertices[v + 3].uv;
    // The first two tests rule out a texture rectangle of zero width or height, such as every
    // corner sampling the same white texel.
    return a.x != b.x && a.y != d.y && a.y == b.y && b.x == c.x && c.y == d.y && d.x == a.x;
}

}  // namespace

std::vector<std::pair<ImVec2, ImVec2>> glyph_edges(const probe::Rect& rect) {
    std::vector<std::pair<ImVec2, ImVec2>> edges;
    const ImDrawData* data = ImGui::GetDrawData();
    for (int l = 0; l < data->CmdListsCount; ++l) {
        const ImVector<ImDrawVert>& vertices = data->CmdLists[l]->VtxBuffer;
        for (int v = 0; v < vertices.Size; ++v) {
            if (!starts_glyph(vertices, v)) continue;
            const ImVec2 top = vertices[v].pos, bottom = vertices[v + 3].pos;
            const float mid_y = (top.y + bottom.y) / 2;
            // A glyph is chosen by its vertical midpoint lying strictly inside the rect, and by
            // its top-left x lying within 4 pixels of the rect's sides.
            if (mid_y > rect.min.y && mid_y < rect.max.y && top.x >= rect.min.x - 4 && top.x <= rect.max.x + 4) {
                edges.emplace_back(top, bottom);
            }
            // Skips the rest of this quad, so its later vertices are never tested as a glyph
            // start.
            v += 3;
        }
    }
    return edges;
}

ImFontAtlas& shared_font_atlas() {
    static ImFontAtlas* atlas = [] {
        // Never deleted; a context created with a given atlas does not own it, so destroying a
        // HeadlessUi leaves the atlas for the others.
        auto* a = new ImFontAtlas();  // lives as long as the process, like the contexts using it
        build_fonts(*a);
        return a;
    }();
    return *atlas;
}

void central_panel(KorvanApp& app, bool is_browsing) {
    ImGui::SetNextWindowPos({0, 0});
    ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
    ScopedStyleVar padding(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ScopedWindow window("##central", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
    render_central_panel(app, is_browsing);
}

HeadlessUi::HeadlessUi(ImVec2 display) {
    context_ = ImGui::CreateContext(&shared_font_atlas());
    ImGui::SetCurrentContext(context_);
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    io.DisplaySize = display;
    io.DeltaTime = frame_time_;
    map_keys(io);
    apply_visuals(false, light_palette());
}

HeadlessUi::~HeadlessUi() { ImGui::DestroyContext(context_); }

void HeadlessUi::begin_input() {
    ImGui::SetCurrentContext(context_);
    ImGuiIO& io = ImGui::GetIO();
    io.DeltaTime = frame_time_;
    io.MousePos = mouse_;
    io.MouseDown[0] = mouse_down_;
    // Every key is released first, so only keys pressed since the last frame are down.
    for (bool& down : io.KeysDown) down = false;
    for (int k : keys_) io.KeysDown[k] = true;
    io.KeyCtrl = ctrl_;
    io.KeySuper = super_;
    if (!typed_.empty()) io.AddInputCharactersUTF8(typed_.c_str());
    typed_.clear();
    io.MouseWheel = wheel_;
    wheel_ = 0;
}

void HeadlessUi::frame(const std::function<void()>& draw) {
    begin_input();
    // The recorder starts empty each frame, so probe() describes only the latest frame.
    recorder_ = {};
    probe::ScopedRecorder recording(recorder_);
    ImGui::NewFrame();
    draw();
    ImGui::Render();
    // The one-hour budget lets every glyph the frame lacked join the atlas before the next frame.
    add_waiting_glyphs(kGlyphBudget);
    // Keys and modifiers last one frame; mouse position and button state persist.
    keys_.clear();
    ctrl_ = super_ = false;
}

FrameIo HeadlessUi::app_frame(KorvanApp& app, DropInput drop) {
    FrameIo io;
    io.drop = std::move(drop);
    // Taken before frame() runs, because frame clears the keys afterwards.
    io.keys = {keys_, ctrl_, super_};
    frame([&] { update(app, io); });
    return io;
}

void HeadlessUi::click(ImVec2 pos, const std::function<void()>& draw) {
    mouse_ = pos;
    // The first frame lets the item under the pointer become hovered before the button goes down;
    // the release in the third frame completes the click.
    frame(draw);
    mouse_down_ = true;
    frame(draw);
    mouse_down_ = false;
    frame(draw);
}

void HeadlessUi::click_app(ImVec2 pos, KorvanApp& app) {
    click(pos, [&] {
        FrameIo io;
        update(app, io);
    });
}

void HeadlessUi::press(int key, bool ctrl, bool super) {
    keys_.push_back(key);
    // Modifiers accumulate: one press with ctrl keeps Ctrl down for every key pressed before the
    // next frame.
    ctrl_ = ctrl_ || ctrl;
    super_ = super_ || super;
}

}  // namespace korvan::test
