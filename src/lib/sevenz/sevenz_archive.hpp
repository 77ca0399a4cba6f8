// 7z: listing from our header reader, extraction through libarchive.
#pragma once

#include <filesystem>
#include <vector>

#include "lib/common/error.hpp"
#include "lib/types.hpp"

namespace korvan::sevenz {

// One entry per file record, in archive order. Any failure (unreadable, damaged,
// not 7z, encrypted header) is "7z 파일 열기 실패".
Result<ArchiveListing> list_7z(const std::filesystem::path& archive);

// Writes every entry under `dest`, then stores in `progress` the number of
// regular files found under `dest` (those already there included). A
// destination that cannot be made gives the system's error, a name leaving it
// "경로 탈출 시도 감지: {}", every other failure "7z 해제 실패".
Result<void> extract_7z(const std::filesystem::path& archive, const std::filesystem::path& dest,
                        Progress& progress);

}  // namespace korvan::sevenz
