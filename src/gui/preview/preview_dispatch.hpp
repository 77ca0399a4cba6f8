// Starting the preview of a selected item: a file-system path or an entry of
// the open archive.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "gui/app.hpp"

namespace korvan {

void trigger_fs_preview(KorvanApp& app, fs::path path);
// `size`: the entry's uncompressed size, 0 when it has none recorded.
void trigger_preview_for_entry(KorvanApp& app, std::size_t index, std::string path, std::uint64_t size);

}  // namespace korvan
