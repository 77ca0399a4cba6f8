// Writing 7z entries below a destination folder (see `FolderWalk` for how
// symbolic links already in it are treated).
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>

#include "lib/common/error.hpp"
#include "lib/common/safe_path.hpp"

namespace korvan::sevenz {

// Writes through a fixed 8 KiB buffer; the caller fills `space()` and `commit`s.
class BufferedWriter {
public:
    explicit BufferedWriter(OutputFile& file) : file_(file) {}

    std::span<std::uint8_t> space() { return std::span(buffer_).subspan(used_); }
    // Records `n` bytes written into `space()`; a full buffer goes to the file.
    Result<void> commit(std::size_t n);
    Result<void> flush();

private:
    OutputFile& file_;
    std::array<std::uint8_t, 8192> buffer_{};
    std::size_t used_ = 0;
};

// A folder entry: created with its missing parents unless it exists.
Result<void> make_folder(FolderWalk& walk, std::string_view name);
// A file entry: its parent folders made if missing, the file created anew (0666 before the mask).
Result<OutputFile> create_file(FolderWalk& walk, std::string_view name);

// Regular files under `dir`, links not followed, unreadable folders skipped.
std::size_t count_regular_files(const std::filesystem::path& dir);

}  // namespace korvan::sevenz
