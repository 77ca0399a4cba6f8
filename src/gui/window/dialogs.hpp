// Pending native dialogs and files dropped on the window.
#pragma once

#include <string>
#include <vector>

#include "gui/app.hpp"
#include "lib/common/error.hpp"

namespace korvan {

// Carries out and clears `pending_dialog`; the dialog holds the frame.
void handle_pending_dialog(KorvanApp& app);

// What the window host saw this frame: files hovering, and dropped paths
// (an empty string stands for a dropped item without a path).
struct DropInput {
    bool hovering = false;
    std::vector<std::string> dropped;
};

void handle_dropped_files(KorvanApp& app, const DropInput& input);

}  // namespace korvan
