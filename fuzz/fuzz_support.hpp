// Helpers shared by the fuzz targets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>

namespace korvan::fuzz {

using Bytes = std::span<const std::uint8_t>;

// The fuzz input as a file, for readers that open a path. The file lives in
// memory (memfd) and is reached through /proc, so a run that ends in a crash
// leaves nothing behind.
class InputFile {
public:
    InputFile();
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;
    ~InputFile();

    // Replaces the file's contents with `data` and returns its path.
    const std::filesystem::path& hold(Bytes data);

private:
    int fd_;
    std::filesystem::path path_;
};

// Runs the engine's pool on the calling thread alone: fuzzers run side by
// side, one core each, and a report's stack then shows the whole call.
void run_pool_on_caller();

// CRC-32 (the ZIP, 7z and RAR polynomial).
std::uint32_t crc32_of(Bytes data);

}  // namespace korvan::fuzz
