// The function-key bar shown while browsing.
#pragma once

#include <cstddef>

#include "gui/app.hpp"

namespace korvan {

void render_fkey_bar(KorvanApp& app);

}  // namespace korvan
