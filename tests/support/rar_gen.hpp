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
};

// One archive holding `entries` in order.
std::string make_rar(RarGenVersion version, const std::vector<RarGenEntry>& entries);

// A volume set holding one file split into `parts` volumes of near-equal
// size; the volumes are named by the caller ("x.part1.rar", "x.part2.rar", ...,
// or for RAR 4 with `old_numbering` "x.rar", "x.r00", ...).
std::vector<std::string> make_rar_volumes(RarGenVersion version, const RarGenEntry& file, std::size_t parts,
                                          bool old_numbering = false);

}  // namespace korvan::test
