// Our own reader of RAR 4 and RAR 5 block headers, one volume at a time.
//
// libarchive decodes the data; this walker supplies what it does not report
// or gets wrong: the directory flag, encryption of data and of headers, the
// split flags, the stored CRC and the volume chain.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "lib/common/mapped_file.hpp"

namespace korvan::rar {

enum class RarVersion { Rar4, Rar5 };

enum class LinkKind { None, Symlink, HardLink, FileCopy };

// One file header as stored in one volume.
struct FileHeader {
    std::u32string name;  // code points as decoded, "/"-separated
    std::uint64_t unpacked_size = 0;
    bool size_unknown = false;  // RAR 5 may leave the unpacked size open
    std::uint64_t packed_size = 0;
    std::uint64_t data_offset = 0;  // within this volume
    std::optional<std::uint32_t> crc;  // of the unpacked file, or of this part's data while split after
    std::uint32_t attributes = 0;
    unsigned host_os = 0;
    bool is_dir = false;
    bool encrypted = false;
    bool solid = false;
    bool split_before = false;
    bool split_after = false;
    bool unix_host = false;
    // How the data is packed: RAR 4's version needed to extract (29 for RAR
    // 2.9 and 3.x) or RAR 5's algorithm version (0; 1 from RAR 7 on), the
    // method (0 stored, 1 to 5 compressed) and RAR 5's dictionary in bytes.
    unsigned version = 0;
    unsigned method = 0;
    std::uint64_t dictionary = 0;
    LinkKind link = LinkKind::None;
    // RAR 4 keeps a symbolic link's target as the entry's data, unpacked and
    // in the file system's bytes; present when that data lies whole in this volume.
    std::optional<std::string> link_target;
};

// Outcome of reading blocks up to the next file header.
enum class WalkStatus {
    File,           // `header` holds the next file header
    VolumeEnd,      // end of this volume (end block or end of file)
    Damaged,        // a header is cut short or fails its CRC
};

// What the first blocks of a volume say about the archive.
struct VolumeInfo {
    RarVersion version = RarVersion::Rar4;
    bool is_volume = false;
    bool new_numbering = true;  // "name.partN.rar" rather than "name.rNN"
    bool headers_encrypted = false;
    // A volume after the first of its set: RAR 5 numbers it; RAR 4 (from 3.0
    // on) marks the first one instead.
    bool later_volume = false;
    bool first_volume_mark = false;
};

// Result of opening one volume.
enum class OpenStatus { Ok, NotRar, UnknownFormat, Damaged, Unreadable };

class VolumeReader {
public:
    OpenStatus open(const std::filesystem::path& path);
    const VolumeInfo& info() const { return info_; }

    // Reads blocks until the next file header or the end of the volume;
    // service and other blocks are passed over.
    WalkStatus next_file(FileHeader& header);
    // Whether the end block announced a following volume.
    bool next_volume_announced() const { return next_volume_; }

private:
    WalkStatus next_rar4(FileHeader& header);
    WalkStatus next_rar5(FileHeader& header);
    void skip_data(std::uint64_t start, std::uint64_t size);

    ReadMap map_;
    VolumeInfo info_;
    std::uint64_t pos_ = 0;  // may pass the end by one: the last data was cut short
    bool next_volume_ = false;
    bool ended_ = false;
};

// The name the first volume of the set of `current` has: "x.part1.rar" for
// "x.part3.rar" (the digits' width kept), "x.rar" for "x.r05".
std::filesystem::path first_volume_name(const std::filesystem::path& current, bool new_numbering);

// The name of the volume after `current`, or nothing when no such name can be formed.
std::optional<std::filesystem::path> next_volume_name(const std::filesystem::path& current, bool new_numbering);

}  // namespace korvan::rar
