// A small tar writer for fixtures that GNU tar and bsdtar will not make
// (devices as non-root, hostile names, damaged fields), and the commands that
// make the others.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace korvan::test {

struct TarMember {
    std::string name{};
    std::string data{};
    char type = '0';
    std::string link{};    // symbolic or hard link target
    unsigned mode = 0644;
};

// One ustar header block with a valid checksum.
std::string tar_header(const TarMember& member);
// Headers, padded data and the two zero blocks at the end.
std::string tar_image(const std::vector<TarMember>& members);
// One pax extended-header record, "<length> <key>=<value>\n".
std::string pax_record(const std::string& key, const std::string& value);
// Rewrites a header field in place and fixes the block's checksum.
void patch_header(std::string& image, std::size_t block_offset, std::size_t field_at, const std::string& value);

// `bsdtar -tvf` as (name, size) pairs, for comparison with our listing.
std::vector<std::pair<std::string, std::uint64_t>> bsdtar_listing(const std::filesystem::path& archive);

}  // namespace korvan::test
