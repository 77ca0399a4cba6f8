/*
 * Hands a file to the platform layer's open-with-fallback and shows any failure text, including a
 * missing platform layer, as a warning toast.
 */
#include "gui/core/open_file.hpp"

#include "gui/core/toasts.hpp"
#include "gui/platform/macos_programs.hpp"

namespace korvan {

void open_with_default_application(KorvanApp& app, const fs::path& file) {
    std::optional<std::string> failed = app.seams.platform != nullptr
                                            ? platform::open_file_with_fallback(*app.seams.platform, file)
                                            : std::optional<std::string>("Cannot open file: no platform layer");
    if (failed) toast_warn(app, std::move(*failed));
}

}  // namespace korvan
