// 7z fixtures made with 7zz, and its own listing to compare against.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "support/temp_dir.hpp"

namespace korvan::test {

// A small tree: an empty file, a folder with a file, a 10-byte file,
// non-ASCII names (one stored decomposed) and a compressible file.
void make_sevenz_tree(const fs::path& root);

// The name under which make_sevenz_tree stores its decomposed name, and its NFC form.
inline constexpr const char* kDecomposedName = "cafe\xCC\x81.txt";
inline constexpr const char* kComposedName = "caf\xC3\xA9.txt";

// Runs `7zz a` in `root` over every item of it; returns the archive path.
fs::path make_7z(const fs::path& root, const fs::path& archive, const std::vector<std::string>& switches);

struct SevenZipListed {
    std::string path;
    std::optional<std::uint64_t> size;  // absent for folders
    std::optional<std::uint32_t> crc32;
    bool is_dir = false;
};

// The entries as `7zz l -slt` reports them.
std::vector<SevenZipListed> list_with_7zz(const fs::path& archive);

// Little-endian fields of an archive held in a string.
void put_le(std::string& bytes, std::size_t at, std::uint64_t value, int width);
std::uint64_t get_le(const std::string& bytes, std::size_t at, int width);
// Where the next header starts.
std::size_t next_header_start(const std::string& archive);
// Recomputes both CRCs of the signature header, so an altered header reaches the parser.
void fix_crcs(std::string& archive);

}  // namespace korvan::test
