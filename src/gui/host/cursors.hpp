// Mouse cursors drawn by the host: the toolkit's own shapes and those of
// gui/widgets/cursors.hpp. The toolkit's backend is told to leave cursors alone
// (it knows only its own shapes).
#pragma once

#include <imgui.h>

struct GLFWwindow;
struct GLFWcursor;

namespace korvan {

class HostCursors {
public:
    HostCursors();
    ~HostCursors();
    HostCursors(const HostCursors&) = delete;
    HostCursors& operator=(const HostCursors&) = delete;

    // Shows the cursor the frame asked for; a shape without a cursor shows the arrow.
    void apply(GLFWwindow* window, ImGuiMouseCursor wanted);

private:
    GLFWcursor* cursors_[ImGuiMouseCursor_COUNT + 1] = {};
    GLFWcursor* shown_ = nullptr;
    bool hidden_ = false;
};

}  // namespace korvan
