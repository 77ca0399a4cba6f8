// Mouse cursors beyond the toolkit's own. Views ask for them with
// ImGui::SetMouseCursor like any other; the host draws them (the toolkit's
// backend leaves cursors to the host).
#pragma once

#include <imgui.h>

namespace korvan {

// A magnifier with a plus: "click to zoom in".
inline constexpr ImGuiMouseCursor kZoomInCursor = ImGuiMouseCursor_COUNT;

}  // namespace korvan
