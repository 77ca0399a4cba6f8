/*
 * Creates the window's mouse cursors once, GLFW standard shapes plus a drawn magnifier, and
 * switches the window to the one ImGui asks for each frame, calling GLFW only when the wanted
 * cursor or its hidden state changes.
 */
#include "gui/host/cursors.hpp"

#include <GLFW/glfw3.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "gui/widgets/cursors.hpp"

namespace korvan {
namespace {

constexpr int kSide = 24;

// A magnifier with a plus in its lens, black on a white outline, hot spot in
// the lens's centre.
GLFWcursor* make_zoom_in_cursor() {
    std::vector<std::uint8_t> pixels(kSide * kSide * 4, 0);
    const float cx = 9.5f, cy = 9.5f, radius = 6.5f;
    // Tests one pixel against the ring, the handle and the plus; the outline pass widens each
    // shape by 1.5 so white shows around the black. Pixel (16,16) lies 9.19 down the handle's
    // axis, between 6.5 and 14.5, and on the axis, so it is handle.
    const auto ink = [&](int x, int y, bool outline) {
        const float lens = std::hypot(x - cx, y - cy);
        const float along = (x - cx + y - cy) / std::sqrt(2.0f);  // distance down the handle's axis
        const float across = std::fabs(x - y) / std::sqrt(2.0f);
        const float grow = outline ? 1.5f : 0.0f;
        const bool ring = std::fabs(lens - radius) <= 1.0f + grow;
        const bool handle = along > radius && along < radius + 8 && across <= 1.5f + grow;
        const bool plus = (std::fabs(x - cx) <= 0.5f + grow && std::fabs(y - cy) <= 3.5f + grow) ||
                          (std::fabs(y - cy) <= 0.5f + grow && std::fabs(x - cx) <= 3.5f + grow);
        return ring || handle || plus;
    };
    for (int y = 0; y < kSide; ++y) {
        for (int x = 0; x < kSide; ++x) {
            std::uint8_t* p = &pixels[(y * kSide + x) * 4];
            // Pixels in neither pass stay fully transparent.
            if (ink(x, y, false)) {
                p[0] = p[1] = p[2] = 0, p[3] = 255;
            } else if (ink(x, y, true)) {
                p[0] = p[1] = p[2] = 255, p[3] = 255;
            }
        }
    }
    const GLFWimage image{kSide, kSide, pixels.data()};
    // The hot spot truncates the lens centre 9.5 to pixel (9, 9).
    return glfwCreateCursor(&image, static_cast<int>(cx), static_cast<int>(cy));
}

}  // namespace

HostCursors::HostCursors() {
    cursors_[ImGuiMouseCursor_Arrow] = glfwCreateStandardCursor(GLFW_ARROW_CURSOR);
    cursors_[ImGuiMouseCursor_TextInput] = glfwCreateStandardCursor(GLFW_IBEAM_CURSOR);
    cursors_[ImGuiMouseCursor_ResizeNS] = glfwCreateStandardCursor(GLFW_VRESIZE_CURSOR);
    cursors_[ImGuiMouseCursor_ResizeEW] = glfwCreateStandardCursor(GLFW_HRESIZE_CURSOR);
    cursors_[ImGuiMouseCursor_Hand] = glfwCreateStandardCursor(GLFW_HAND_CURSOR);
    cursors_[kZoomInCursor] = make_zoom_in_cursor();
}

HostCursors::~HostCursors() {
    for (GLFWcursor* cursor : cursors_) {
        if (cursor != nullptr) glfwDestroyCursor(cursor);
    }
}

void HostCursors::apply(GLFWwindow* window, ImGuiMouseCursor wanted) {
    const bool hide = wanted == ImGuiMouseCursor_None;
    // hidden_ records the last mode set, so the input mode changes only on a switch between hidden
    // and shown.
    if (hide != hidden_) glfwSetInputMode(window, GLFW_CURSOR, hide ? GLFW_CURSOR_HIDDEN : GLFW_CURSOR_NORMAL);
    hidden_ = hide;
    if (hide) return;
    // A value outside the table, or a slot with no cursor, falls back to the arrow.
    GLFWcursor* cursor = wanted >= 0 && wanted <= kZoomInCursor ? cursors_[wanted] : nullptr;
    if (cursor == nullptr) cursor = cursors_[ImGuiMouseCursor_Arrow];
    if (cursor == shown_) return;
    glfwSetCursor(window, cursor);
    shown_ = cursor;
}

}  // namespace korvan
