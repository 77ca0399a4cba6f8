// A generator of stored (uncompressed) RAR 4 and RAR 5 archives, written from
// the public format descriptions: block headers with their CRCs, RAR 5
// variable-length integers, split parts across volumes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace korvan::test {

enum class RarGenVersion { Rar4, Rar5 };

struct RarGenEntry {
    std::string name;  // "/"-separated
    std::string data = {};  // file data; for a symbolic link (RAR 4 only), its target
    bool is_dir = false;
    bool is_symlink = false;
    bool wrong_crc = false;  // store a CRC that does not match the data
    bool encrypted = false;  // mark the data encrypted (it is stored as it is)
    std::optional<std::uint64_t> claimed_data_size = std::nullopt;  // stored in place of the real data size
    // How the data claims to be packed (it is stored as it is all the same):
    bool solid = false;    // RAR 4: the file's solid flag; RAR 5: the solid bit of its compression information
    unsigned method = 0;   // 0 stored, 1 to 5 compressed
    unsigned version = 0;  // RAR 4: version needed to extract (0 stands for 29); RAR 5: algorithm version
    unsigned dictionary_bits = 0;  // RAR 5: the dictionary is 128 KiB << this
    bool file_copy = false;  // RAR 5: a file copy of the earlier entry named by `data`; no data of its own
};

// One archive holding `entries` in order. A RAR 4 archive with `old_comment`
// carries it inside its main header, outside the header's CRC, as RAR up to
// 2.9 wrote archive comments.
std::string make_rar(RarGenVersion version, const std::vector<RarGenEntry>& entries,
                     const std::string& old_comment = {});

// A volume set holding one file split into `parts` volumes of near-equal
// size; the volumes are named by the caller ("x.part1.rar", "x.part2.rar", ...,
// or for RAR 4 with `old_numbering` "x.rar", "x.r00", ...).
std::vector<std::string> make_rar_volumes(RarGenVersion version, const RarGenEntry& file, std::size_t parts,
                                          bool old_numbering = false);

}  // namespace korvan::test
