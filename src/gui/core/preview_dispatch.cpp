/*
 * Both preview triggers ignore their arguments and do nothing.
 */
#include "gui/core/preview_dispatch.hpp"

namespace korvan {

void trigger_fs_preview(KorvanApp&, fs::path) {}
void trigger_preview_for_entry(KorvanApp&, std::size_t, std::string, std::uint64_t) {}

}  // namespace korvan
