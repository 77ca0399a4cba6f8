// Taking finished results out of the worker slots, once per frame.
#pragma once

#include "gui/app.hpp"

namespace korvan {

// Takes the slot that matches the current state, then the two preview slots.
void poll_background_results(KorvanApp& app);

}  // namespace korvan
