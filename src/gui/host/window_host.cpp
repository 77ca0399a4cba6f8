#include "gui/host/window_host.hpp"

#include <imgui.h>
#include <backends/imgui_impl_glfw.h>

#define GLFW_EXPOSE_NATIVE_X11
#include <GLFW/glfw3.h>
#include <GLFW/glfw3native.h>
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <optional>
#include <string>
#include <utility>

#include "gui/host/app_icon.hpp"
#include "gui/host/cursors.hpp"
#include "gui/host/font_texture.hpp"
#include "gui/host/gl_driver.hpp"
#include "gui/host/gl_renderer.hpp"
#include "gui/host/gl_texture.hpp"
#include "gui/host/program_cache.hpp"
#include "gui/host/xdnd_watch.hpp"
#include "gui/platform/fonts.hpp"
#include "gui/platform/glyph_demand.hpp"
#include "gui/widgets/keys.hpp"
#include "gui/window/frame.hpp"

namespace korvan {
namespace {

using HostClock = std::chrono::steady_clock;

static_assert(key::Tab == GLFW_KEY_TAB && key::Escape == GLFW_KEY_ESCAPE && key::P == GLFW_KEY_P &&
              key::F1 == GLFW_KEY_F1 && key::F8 == GLFW_KEY_F8 && key::KeypadEnter == GLFW_KEY_KP_ENTER);

// Frames drawn after input so a click's press and release both show and
// popups settle.
constexpr int kSettleFrames = 3;
// The longest sleep without a wake; a safety net, no frame is drawn for it.
constexpr int kMaxSleepMs = 500;
// Time between two frames for drawing glyphs the last one lacked; the rest
// waits for the next gap, so a frame never stalls on a long list of new names.
constexpr std::chrono::milliseconds kGlyphBudget{12};
// Rows the atlas texture gets once the first frame is shown: room for some
// 30,000 glyphs of names. The driver allocates and clears a texture whole
// each time it grows, which would stall a frame of a long list.
constexpr int kAtlasRowsAfterStart = 4096;

std::string last_glfw_error;

void on_glfw_error(int, const char* description) { last_glfw_error = description ? description : ""; }

Error glfw_failure(const char* what) {
    return Error(last_glfw_error.empty() ? std::string(what) : last_glfw_error);
}

struct KeyEvent {
    int key;
    int mods;
};

// Input gathered by the callbacks between two frames.
struct Latched {
    std::vector<KeyEvent> pressed;  // press and auto-repeat events, in order
    std::vector<std::string> dropped;
    bool close_requested = false;  // the window manager's close button, for the next frame
    bool input = false;            // anything that calls for a frame
};

Latched& latched(GLFWwindow* window) { return *static_cast<Latched*>(glfwGetWindowUserPointer(window)); }

void on_key(GLFWwindow* window, int key, int, int action, int mods) {
    Latched& in = latched(window);
    in.input = true;
    if (key < 0 || (action != GLFW_PRESS && action != GLFW_REPEAT)) return;
    in.pressed.push_back({key, mods});
}

// The toolkit sees a key pressed at most once a frame, so a frame takes the
// latched presses up to the first key pressed again; the rest wait for the
// frames after it. Two presses within one slow frame thus move twice.
KeyInput take_frame_keys(std::vector<KeyEvent>& latched) {
    KeyInput keys;
    auto event = latched.begin();
    for (; event != latched.end() && !keys.was_pressed(event->key); ++event) {
        keys.pressed.push_back(event->key);
        keys.ctrl = keys.ctrl || (event->mods & GLFW_MOD_CONTROL) != 0;
        keys.super = keys.super || (event->mods & GLFW_MOD_SUPER) != 0;
    }
    latched.erase(latched.begin(), event);
    return keys;
}

void on_drop(GLFWwindow* window, int count, const char** paths) {
    Latched& in = latched(window);
    in.input = true;
    for (int i = 0; i < count; ++i) in.dropped.emplace_back(paths[i] != nullptr ? paths[i] : "");
}

// The close button does what File → Quit does, which may ask first: the
// window closes only when a frame says so.
void on_close(GLFWwindow* window) {
    Latched& in = latched(window);
    in.close_requested = true;
    in.input = true;
    glfwSetWindowShouldClose(window, GLFW_FALSE);
}

void on_cursor(GLFWwindow* window, double, double) { latched(window).input = true; }
void on_button(GLFWwindow* window, int, int, int) { latched(window).input = true; }
void on_scroll(GLFWwindow* window, double, double) { latched(window).input = true; }
void on_char(GLFWwindow* window, unsigned int) { latched(window).input = true; }
void on_refresh(GLFWwindow* window) { latched(window).input = true; }
void on_size(GLFWwindow* window, int, int) { latched(window).input = true; }
void on_focus(GLFWwindow* window, int) { latched(window).input = true; }

// Ours go in first; the ImGui backend chains to them.
void install_callbacks(GLFWwindow* window) {
    glfwSetKeyCallback(window, on_key);
    glfwSetDropCallback(window, on_drop);
    glfwSetCursorPosCallback(window, on_cursor);
    glfwSetMouseButtonCallback(window, on_button);
    glfwSetScrollCallback(window, on_scroll);
    glfwSetCharCallback(window, on_char);
    glfwSetWindowRefreshCallback(window, on_refresh);
    glfwSetFramebufferSizeCallback(window, on_size);
    glfwSetWindowFocusCallback(window, on_focus);
    glfwSetWindowCloseCallback(window, on_close);
}

// The fonts need no window: they are built while the window and its drawing
// context are made, which takes most of the start.
std::future<void> begin_building_fonts(ImFontAtlas& fonts) {
    return std::async(std::launch::async, [&fonts] { build_fonts(fonts); });
}

// Sleeps until X input arrives or `timeout_ms` passes (negative: no limit),
// peeks at the drag messages, then lets GLFW handle the events.
void wait_for_events(GLFWwindow* window, XdndWatch* xdnd, int timeout_ms) {
    const int bounded = timeout_ms < 0 ? kMaxSleepMs : std::min(timeout_ms, kMaxSleepMs);
    if (xdnd == nullptr) {
        glfwWaitEventsTimeout(bounded / 1000.0);
        return;
    }
    Display* display = glfwGetX11Display();
    if (bounded > 0 && XPending(display) == 0) {
        pollfd fd{ConnectionNumber(display), POLLIN, 0};
        ::poll(&fd, 1, bounded);
    }
    if (xdnd->peek()) latched(window).input = true;
    glfwPollEvents();
}

// Keys pressed and released between two frames still read as down in the
// frame that handles them, and each press or repeat event reads as a new
// press, also of a key held down since an earlier frame.
void hold_pressed_keys(const std::vector<int>& pressed) {
    ImGuiIO& io = ImGui::GetIO();
    for (int key : pressed) {
        if (key >= IM_ARRAYSIZE(io.KeysDown)) continue;
        io.KeysDown[key] = true;
        io.KeysDownDuration[key] = -1.0f;
    }
}

void release_keys_let_go(GLFWwindow* window, const std::vector<int>& pressed) {
    ImGuiIO& io = ImGui::GetIO();
    for (int key : pressed) {
        if (key < IM_ARRAYSIZE(io.KeysDown) && glfwGetKey(window, key) == GLFW_RELEASE) io.KeysDown[key] = false;
    }
}

// With KORVAN_FRAME_LOG set, when each frame was shown (wall clock), the
// work of its turn of the loop, the part of it spent on new glyphs and how
// many joined the atlas go to standard error, for the start-up benchmark.
class FrameLog {
public:
    FrameLog() : on_(std::getenv("KORVAN_FRAME_LOG") != nullptr) {}

    void frame(HostClock::time_point began, std::chrono::system_clock::time_point shown,
               HostClock::duration glyph_time, const GlyphGrowth& glyphs) {
        if (!on_) return;
        using Ms = std::chrono::duration<double, std::milli>;
        std::fprintf(stderr,
                     "korvan-frame %d end_unix_ms=%.3f work_ms=%.3f glyph_ms=%.3f glyphs_added=%d glyphs_waiting=%d\n",
                     ++count_, Ms(shown.time_since_epoch()).count(), Ms(HostClock::now() - began).count(),
                     Ms(glyph_time).count(), glyphs.added, glyphs.waiting);
    }

private:
    bool on_;
    int count_ = 0;
};

// The glyphs the frame's texts lacked go into the atlas and its texture.
GlyphGrowth grow_fonts(FontTexture& texture) {
    DemandAtlas& demand = demand_atlas();
    if (demand.atlas == nullptr) return {};
    const GlyphGrowth grown = add_waiting_glyphs(kGlyphBudget);
    texture.sync(demand.canvas, *demand.atlas);
    return grown;
}

class Shell {
public:
    Shell(GLFWwindow* window, GlRenderer& renderer, std::unique_ptr<KorvanApp> app)
        : window_(window), renderer_(renderer), app_(std::move(app)) {
        if (Display* display = glfwGetX11Display()) xdnd_.emplace(display, glfwGetX11Window(window));
        grow_fonts(font_texture_);
    }

    void run() {
        int settle = kSettleFrames;
        std::optional<HostClock::time_point> due;
        while (!glfwWindowShouldClose(window_)) {
            wait_for_events(window_, xdnd_ ? &*xdnd_ : nullptr, sleep_ms(settle, due));
            Latched& in = latched(window_);
            if (in.input) settle = kSettleFrames;
            const bool timed = due && HostClock::now() >= *due;
            if (settle == 0 && !timed) continue;
            if (settle > 0) --settle;
            const auto redraw = frame(in);
            due = redraw ? std::optional(HostClock::now() + *redraw) : std::nullopt;
        }
    }

    // The frame's value goes first, while the GL context still exists: it owns textures.
    void release_app() { app_.reset(); }

private:
    static int sleep_ms(int settle, const std::optional<HostClock::time_point>& due) {
        if (settle > 0) return 0;
        if (!due) return -1;
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(*due - HostClock::now()).count();
        return static_cast<int>(std::max<long long>(0, left));
    }

    std::optional<std::chrono::milliseconds> frame(Latched& in) {
        const auto began = HostClock::now();
        FrameIo io;
        io.keys = take_frame_keys(in.pressed);
        io.drop = {xdnd_ && xdnd_->hovering(), std::move(in.dropped)};
        in.dropped.clear();
        io.close_requested = std::exchange(in.close_requested, false);
        in.input = !in.pressed.empty();  // presses left for the next frame

        ImGui_ImplGlfw_NewFrame();
        hold_pressed_keys(io.keys.pressed);
        ImGui::NewFrame();
        update(*app_, io);
        cursors_.apply(window_, ImGui::GetMouseCursor());
        ImGui::Render();
        const Rgba bg = app_->palette.window_bg;
        glClearColor(bg.r / 255.0f, bg.g / 255.0f, bg.b / 255.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        render(renderer_, *ImGui::GetDrawData());
        glfwSwapBuffers(window_);
        const auto shown = std::chrono::system_clock::now();
        release_keys_let_go(window_, io.keys.pressed);
        if (io.close_window) glfwSetWindowShouldClose(window_, GLFW_TRUE);
        const auto glyphs_began = HostClock::now();
        if (!shown_once_) after_first_frame();
        const GlyphGrowth glyphs = grow_fonts(font_texture_);
        if (glyphs.added > 0 || glyphs.waiting > 0) io.request_redraw(std::chrono::milliseconds(0));
        log_.frame(began, shown, HostClock::now() - glyphs_began, glyphs);
        return io.redraw_within;
    }

    // What would have held the first frame back: the icon, decoded and sent
    // to the X server, and the atlas texture's room for the names to come.
    void after_first_frame() {
        shown_once_ = true;
        if (auto icon = decode_app_icon()) {  // nothing when it did not decode
            GLFWimage image{icon->width, icon->height, icon->rgba.data()};
            glfwSetWindowIcon(window_, 1, &image);
        }
        DemandAtlas& demand = demand_atlas();
        if (demand.atlas != nullptr) grow_canvas(demand.canvas, *demand.atlas, kAtlasRowsAfterStart);
    }

    GLFWwindow* window_;
    GlRenderer& renderer_;
    std::unique_ptr<KorvanApp> app_;
    bool shown_once_ = false;
    std::optional<XdndWatch> xdnd_;
    HostCursors cursors_;
    FontTexture font_texture_;
    FrameLog log_;
};

}  // namespace

Result<void> run_window(const WindowSpec& spec, const AppCreator& create) {
    std::future<void> driver_loaded = begin_loading_gl_driver();
    ImFontAtlas fonts;
    std::future<void> fonts_built = begin_building_fonts(fonts);
    glfwSetErrorCallback(on_glfw_error);
    if (!glfwInit()) return fail(glfw_failure("Cannot start the window system"));
    driver_loaded.wait();
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
    glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
    glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
    glfwWindowHint(GLFW_RESIZABLE, GLFW_TRUE);
    GLFWwindow* window = glfwCreateWindow(spec.width, spec.height, spec.title, nullptr, nullptr);
    if (window == nullptr) {
        Error error = glfw_failure("Cannot open the window");
        glfwTerminate();
        return fail(std::move(error));
    }
    glfwSetWindowSizeLimits(window, spec.min_width, spec.min_height, GLFW_DONT_CARE, GLFW_DONT_CARE);
    glfwMakeContextCurrent(window);
    glfwSwapInterval(1);

    Latched latched_input;
    glfwSetWindowUserPointer(window, &latched_input);
    install_callbacks(window);

    fonts_built.get();
    IMGUI_CHECKVERSION();
    ImGui::CreateContext(&fonts);
    ImGui::GetIO().IniFilename = nullptr;  // nothing persists
    ImGui::GetIO().LogFilename = nullptr;
    ImGui_ImplGlfw_InitForOpenGL(window, true);
    // The host shows cursors, its own shapes among them (gui/host/cursors.hpp).
    ImGui::GetIO().ConfigFlags |= ImGuiConfigFlags_NoMouseCursorChange;
    auto renderer = create_gl_renderer(program_cache_file(std::getenv("XDG_CACHE_HOME"), std::getenv("HOME")));
    if (renderer) {
        std::unique_ptr<KorvanApp> app = create();
        app->seams.upload_texture = upload_gl_texture;
        Shell shell(window, *renderer, std::move(app));
        shell.run();
        shell.release_app();
        destroy_gl_renderer(*renderer);
    }
    ImGui_ImplGlfw_Shutdown();
    ImGui::DestroyContext();
    glfwDestroyWindow(window);
    glfwTerminate();
    if (!renderer) return fail(renderer.error());
    return {};
}

}  // namespace korvan
