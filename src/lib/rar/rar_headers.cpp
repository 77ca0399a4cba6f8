/*
 * Parses RAR 4 and RAR 5 block headers directly from a memory-mapped volume and derives the names
 * of neighbouring volumes. VolumeReader::open checks the signature and main header and leaves pos_
 * at the first block after them. next_file then walks the blocks in order: it skips non-file
 * blocks and returns each file header with the offset and size of its packed data, which it steps
 * over without reading. Each header is CRC-checked and read through a bounds-checked Cursor, so a
 * truncated or inconsistent block yields Damaged instead of an out-of-range read. After an end
 * block or the exact end of the mapping, ended_ makes every later call report VolumeEnd.
 */
#include "lib/rar/rar_headers.hpp"

#include <libdeflate.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <span>
#include <string_view>

#include "lib/rar/rar_names.hpp"

namespace korvan::rar {

namespace {

constexpr std::string_view kSignature4("Rar!\x1A\x07\x00", 7);
constexpr std::string_view kSignature5("Rar!\x1A\x07\x01\x00", 8);
// The two signatures share their first six bytes. This common prefix tells a later format apart
// from no RAR at all.
constexpr std::string_view kSignatureAny("Rar!\x1A\x07", 6);

// RAR 4 block types and flags.
constexpr std::uint8_t kMainHead4 = 0x73;
constexpr std::uint8_t kFileHead4 = 0x74;
constexpr std::uint8_t kServiceHead4 = 0x7A;
constexpr std::uint8_t kEndHead4 = 0x7B;
// A block with this flag carries a 4-byte data size after its 7 common bytes.
constexpr unsigned kLongBlock4 = 0x8000;
constexpr unsigned kMainVolume4 = 0x0001;
constexpr unsigned kMainNewNumbering4 = 0x0010;
constexpr unsigned kMainComment4 = 0x0002;
constexpr unsigned kMainPassword4 = 0x0080;
constexpr unsigned kMainFirstVolume4 = 0x0100;
// The fixed main header length: 7 common bytes plus 6 more.
constexpr std::uint64_t kMainHeaderSize4 = 13;
constexpr unsigned kFileLarge4 = 0x0100;
constexpr unsigned kFileUnicode4 = 0x0200;
constexpr unsigned kWindowMask4 = 0x00E0;
constexpr std::uint64_t kMaxLinkTarget4 = 4095;  // the longest path a link may hold here

// RAR 5 block types and flags.
constexpr std::uint64_t kMainHead5 = 1;
constexpr std::uint64_t kFileHead5 = 2;
constexpr std::uint64_t kCryptHead5 = 4;
constexpr std::uint64_t kEndHead5 = 5;
constexpr std::uint64_t kHasExtra5 = 0x0001;
constexpr std::uint64_t kHasData5 = 0x0002;
constexpr std::uint64_t kSplitBefore5 = 0x0008;
constexpr std::uint64_t kSplitAfter5 = 0x0010;
// A RAR 5 header larger than 2 MiB is taken as damage.
constexpr std::uint64_t kMaxHeader5 = 2 * 1024 * 1024;

std::uint32_t crc32_of(std::span<const std::uint8_t> bytes) {
    // Full CRC-32; RAR 4 headers compare only its low 16 bits.
    return static_cast<std::uint32_t>(libdeflate_crc32(0, bytes.data(), bytes.size()));
}

// Bounds-checked little-endian reads and RAR 5 variable-length integers.
class Cursor {
public:
    explicit Cursor(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    bool ok() const { return ok_; }
    std::size_t pos() const { return pos_; }
    // Once a read has failed, left() is 0, so every later read fails too and ok() stays false.
    std::size_t left() const { return ok_ ? bytes_.size() - pos_ : 0; }

    std::uint64_t le(std::size_t width) {
        if (left() < width) return bad();
        std::uint64_t value = 0;
        // Least significant byte first: bytes 34 12 with width 2 give 0x1234.
        for (std::size_t i = 0; i < width; ++i) value |= std::uint64_t(bytes_[pos_ + i]) << (8 * i);
        pos_ += width;
        return value;
    }
    // Seven bits per byte, low group first, with the high bit meaning more bytes follow: 85 01
    // gives 5 + (1 << 7) = 133. A value still continuing after ten bytes is a failure.
    std::uint64_t vint() {
        std::uint64_t value = 0;
        for (unsigned shift = 0; shift < 70; shift += 7) {
            if (left() == 0) return bad();
            const std::uint8_t byte = bytes_[pos_++];
            value |= std::uint64_t(byte & 0x7F) << shift;
            if ((byte & 0x80) == 0) return value;
        }
        return bad();
    }
    std::span<const std::uint8_t> take(std::uint64_t count) {
        // A count beyond what is left fails the cursor and yields an empty span, so callers must
        // check ok().
        if (left() < count) {
            bad();
            return {};
        }
        auto out = bytes_.subspan(pos_, count);
        pos_ += count;
        return out;
    }

private:
    // Returns 0 so that a failed read still produces a value. Callers test ok() before trusting
    // any of the values.
    std::uint64_t bad() {
        ok_ = false;
        return 0;
    }
    std::span<const std::uint8_t> bytes_;
    std::size_t pos_ = 0;
    bool ok_ = true;
};

bool starts_with(std::span<const std::uint8_t> bytes, std::string_view prefix) {
    return bytes.size() >= prefix.size() && std::memcmp(bytes.data(), prefix.data(), prefix.size()) == 0;
}

// RAR 4 names travel with "\" between folders.
std::u32string with_slashes(std::u32string name) {
    std::replace(name.begin(), name.end(), U'\\', U'/');
    return name;
}

std::u32string rar4_name(std::span<const std::uint8_t> raw, bool unicode) {
    // Without the Unicode flag, the name bytes go to utf8_code_points as they are. With it, a zero
    // byte separates a plain name from the encoded data decode_rar4_unicode works from. If there
    // is no zero byte, the whole field is taken as plain.
    if (!unicode) return utf8_code_points(raw);
    const auto zero = std::find(raw.begin(), raw.end(), std::uint8_t{0});
    if (zero == raw.end()) return utf8_code_points(raw);
    const auto split = static_cast<std::size_t>(zero - raw.begin());
    return decode_rar4_unicode(raw.first(split), raw.subspan(split + 1));
}

}  // namespace

OpenStatus VolumeReader::open(const std::filesystem::path& path) {
    // The whole volume is mapped; MADV_SEQUENTIAL hints at the front-to-back walk.
    auto map = ReadMap::open(path, MADV_SEQUENTIAL);
    if (!map) return OpenStatus::Unreadable;
    map_ = std::move(*map);
    // All per-volume state is reset, so one reader can be reopened on another volume.
    info_ = {};
    next_volume_ = false;
    ended_ = false;
    const auto bytes = map_.bytes();
    if (starts_with(bytes, kSignature4)) {
        info_.version = RarVersion::Rar4;
        pos_ = kSignature4.size();
        // Fewer than 13 bytes after the signature cannot hold the main header.
        if (bytes.size() - pos_ < 13) return OpenStatus::Damaged;
        Cursor head(bytes.subspan(pos_));
        const auto crc = head.le(2);
        const auto type = head.le(1);
        const auto flags = head.le(2);
        const auto size = head.le(2);
        // The stated size must be at least 13 and fit in the file, which keeps the CRC spans below
        // in range.
        if (type != kMainHead4 || size < kMainHeaderSize4 || size > bytes.size() - pos_) return OpenStatus::Damaged;
        // Up to RAR 2.9 an archive comment may sit inside the main header, outside its CRC.
        const bool crc_ok = (crc32_of(bytes.subspan(pos_ + 2, size - 2)) & 0xFFFF) == crc ||
                            ((flags & kMainComment4) &&
                             (crc32_of(bytes.subspan(pos_ + 2, kMainHeaderSize4 - 2)) & 0xFFFF) == crc);
        // The CRC covers size - 2 bytes from the type byte on. With the comment flag, the fixed 11
        // bytes alone are tried as well.
        if (!crc_ok) return OpenStatus::Damaged;
        info_.is_volume = flags & kMainVolume4;
        info_.new_numbering = flags & kMainNewNumbering4;
        info_.headers_encrypted = flags & kMainPassword4;
        info_.first_volume_mark = flags & kMainFirstVolume4;
        // This skips the main header, and any comment inside it, to reach the first block to walk.
        pos_ += size;
        return OpenStatus::Ok;
    }
    if (starts_with(bytes, kSignature5)) {
        info_.version = RarVersion::Rar5;
        pos_ = kSignature5.size();
        // The first block is the main header, or the archive encryption header.
        Cursor block(bytes.subspan(pos_));
        const auto crc = block.le(4);
        const auto size = block.vint();
        // size counts the body after the size field, so it must be nonzero, at most 2 MiB, and
        // within the file.
        if (!block.ok() || size == 0 || size > kMaxHeader5 || size > block.left()) return OpenStatus::Damaged;
        const auto body_start = pos_ + block.pos();
        // The CRC covers the size field and the body, from pos_ + 4 up to body_start + size.
        if (crc32_of(bytes.subspan(pos_ + 4, body_start - pos_ - 4 + size)) != crc) return OpenStatus::Damaged;
        Cursor body(bytes.subspan(body_start, size));
        const auto type = body.vint();
        const auto flags = body.vint();
        // The extra and data sizes are read only to step over them to the archive flags.
        if (flags & kHasExtra5) body.vint();
        if (flags & kHasData5) body.vint();
        if (type == kCryptHead5) {
            // With encrypted headers nothing further is parsed, and pos_ stays just after the
            // signature.
            info_.headers_encrypted = true;
            return OpenStatus::Ok;
        }
        const auto archive_flags = body.vint();
        // Failures are checked once, after all the reads, because a failed Cursor returns zeros
        // and keeps ok() false.
        if (!body.ok() || type != kMainHead5) return OpenStatus::Damaged;
        info_.is_volume = archive_flags & 0x0001;
        // The volume number is stored for every volume but the first.
        info_.later_volume = (archive_flags & 0x0002) && body.vint() > 0;
        pos_ = body_start + size;
        return OpenStatus::Ok;
    }
    // A later format version has a version byte beyond 1 (RAR 5's is followed by a zero);
    // a file cut inside the signature is no RAR archive at all.
    const bool later_version = bytes.size() > 7 && (bytes[6] > 1 || (bytes[6] == 1 && bytes[7] != 0));
    // A byte 6 of 2 or more, or a 1 followed by a nonzero byte, gives UnknownFormat. Anything
    // without the common prefix is NotRar.
    return starts_with(bytes, kSignatureAny) && later_version ? OpenStatus::UnknownFormat : OpenStatus::NotRar;
}

void VolumeReader::skip_data(std::uint64_t start, std::uint64_t size) {
    // Data reaching past the end (a hostile size would even wrap) leaves the
    // position beyond it, which the next read reports as damage.
    pos_ = size > map_.size() - std::min<std::uint64_t>(start, map_.size()) ? map_.size() + 1 : start + size;
}

WalkStatus VolumeReader::next_file(FileHeader& header) {
    if (ended_) return WalkStatus::VolumeEnd;
    if (pos_ > map_.size()) return WalkStatus::Damaged;  // the last entry's data was cut short
    // Ending exactly at the map's end is a clean end of volume, even without an end block.
    if (pos_ == map_.size()) {
        ended_ = true;
        return WalkStatus::VolumeEnd;
    }
    return info_.version == RarVersion::Rar4 ? next_rar4(header) : next_rar5(header);
}

WalkStatus VolumeReader::next_rar4(FileHeader& header) {
    const auto bytes = map_.bytes();
    while (pos_ < bytes.size()) {
        Cursor head(bytes.subspan(pos_));
        const auto crc = head.le(2);
        const auto type = head.le(1);
        const auto flags = static_cast<unsigned>(head.le(2));
        const auto size = head.le(2);
        // A size under 7 cannot hold the common fields and would underflow the CRC span. A size
        // past the file means truncation.
        if (!head.ok() || size < 7 || size > bytes.size() - pos_) return WalkStatus::Damaged;
        if ((crc32_of(bytes.subspan(pos_ + 2, size - 2)) & 0xFFFF) != crc) return WalkStatus::Damaged;
        Cursor fields(bytes.subspan(pos_ + 7, size - 7));
        // File and service blocks always carry a packed size; other blocks carry one only with the
        // long-block flag.
        const bool has_packed = type == kFileHead4 || type == kServiceHead4;
        std::uint64_t data_size = (has_packed || (flags & kLongBlock4)) ? fields.le(4) : 0;
        if (!fields.ok()) return WalkStatus::Damaged;
        const std::uint64_t block_start = pos_;
        if (type == kEndHead4) {
            // Bit 0x0001 of the end block says another volume follows. The walk stops here even if
            // bytes remain.
            next_volume_ = flags & 0x0001;
            ended_ = true;
            return WalkStatus::VolumeEnd;
        }
        if (type != kFileHead4) {
            if (type == kServiceHead4 && (flags & kFileLarge4)) {
                fields.take(21);  // laid out as a file header: the high packed size follows the attributes
                data_size |= fields.le(4) << 32;
            }
            // Any other block is stepped over with its data, and the loop reads the next block.
            skip_data(block_start + size, data_size);
            continue;
        }
        header = {};
        const auto unpacked_low = fields.le(4);
        header.host_os = static_cast<unsigned>(fields.le(1));
        header.crc = static_cast<std::uint32_t>(fields.le(4));
        fields.le(4);  // DOS time; libarchive reports it
        header.version = static_cast<unsigned>(fields.le(1));
        header.method = static_cast<unsigned>(fields.le(1)) - 0x30;  // '0' stored to '5' best
        const auto name_size = fields.le(2);
        header.attributes = static_cast<std::uint32_t>(fields.le(4));
        std::uint64_t unpacked_high = 0;
        if (flags & kFileLarge4) {
            // Large files carry the high 32 bits of both sizes after the attributes, the packed
            // one first.
            data_size |= fields.le(4) << 32;
            unpacked_high = fields.le(4);
        }
        const auto name = fields.take(name_size);
        if (!fields.ok()) return WalkStatus::Damaged;
        header.name = with_slashes(rar4_name(name, flags & kFileUnicode4));
        header.unpacked_size = unpacked_high << 32 | unpacked_low;
        header.packed_size = data_size;
        header.data_offset = block_start + size;
        header.split_before = flags & 0x0001;
        header.split_after = flags & 0x0002;
        header.encrypted = flags & 0x0004;
        header.solid = flags & 0x0010;
        // A directory has all three dictionary bits set, that is, (flags & 0xE0) == 0xE0.
        header.is_dir = (flags & kWindowMask4) == kWindowMask4;
        header.unix_host = header.host_os == 3;
        // Host 3 is Unix. Mode type bits 0xA000 mark a symbolic link, as in attributes 0xA1FF.
        if (header.unix_host && (header.attributes & 0xF000) == 0xA000) header.link = LinkKind::Symlink;
        // The target is the stored data itself. It is copied only when all of it lies in this
        // volume, within kMaxLinkTarget4 bytes and within the mapping.
        if (header.link == LinkKind::Symlink && !header.split_before && !header.split_after &&
            data_size <= kMaxLinkTarget4 && data_size <= bytes.size() - header.data_offset) {
            const auto target = bytes.subspan(header.data_offset, data_size);
            header.link_target.emplace(target.begin(), target.end());
        }
        // The data is skipped even for a link, so the next call starts at the following block.
        skip_data(header.data_offset, data_size);
        return WalkStatus::File;
    }
    // The loop ends only when pos_ reaches or passes the end through skip_data, and only an exact
    // end is clean.
    return pos_ == bytes.size() ? (ended_ = true, WalkStatus::VolumeEnd) : WalkStatus::Damaged;
}

namespace {

// Reads the extra records of a RAR 5 file header: encryption and links.
bool read_file_extra5(std::span<const std::uint8_t> extra, FileHeader& header) {
    Cursor records(extra);
    // Each record is a size vint followed by that many bytes, which begin with a type vint.
    while (records.ok() && records.left() > 0) {
        const auto size = records.vint();
        Cursor record(records.take(size));
        // A record size beyond the remaining extra area fails the whole header.
        if (!records.ok()) return false;
        const auto type = record.vint();
        // Type 0x01 marks file encryption. Type 0x05 is a link record whose kind gives Symlink (1
        // to 3), HardLink (4) or FileCopy (5). Other types are ignored.
        if (type == 0x01) header.encrypted = true;
        if (type == 0x05) {
            const auto kind = record.vint();
            if (kind >= 1 && kind <= 3) header.link = LinkKind::Symlink;
            if (kind == 4) header.link = LinkKind::HardLink;
            if (kind == 5) header.link = LinkKind::FileCopy;
        }
    }
    return records.ok();
}

}  // namespace

WalkStatus VolumeReader::next_rar5(FileHeader& header) {
    const auto bytes = map_.bytes();
    while (pos_ < bytes.size()) {
        Cursor block(bytes.subspan(pos_));
        const auto crc = block.le(4);
        const auto size = block.vint();
        if (!block.ok() || size == 0 || size > kMaxHeader5 || size > block.left()) return WalkStatus::Damaged;
        const std::uint64_t body_start = pos_ + block.pos();
        if (crc32_of(bytes.subspan(pos_ + 4, body_start - pos_ - 4 + size)) != crc) return WalkStatus::Damaged;
        Cursor body(bytes.subspan(body_start, size));
        const auto type = body.vint();
        const auto flags = body.vint();
        // The extra area is the last extra_size bytes of the body, so it cannot exceed size.
        const auto extra_size = (flags & kHasExtra5) ? body.vint() : 0;
        const auto data_size = (flags & kHasData5) ? body.vint() : 0;
        if (!body.ok() || extra_size > size) return WalkStatus::Damaged;
        const std::uint64_t block_end = body_start + size;
        if (type == kEndHead5) {
            // The end block's own flags follow the common fields, and bit 0x0001 says another
            // volume follows.
            next_volume_ = body.vint() & 0x0001;
            ended_ = true;
            return WalkStatus::VolumeEnd;
        }
        if (type != kFileHead5) {
            skip_data(block_end, data_size);
            continue;
        }
        header = {};
        const auto file_flags = body.vint();
        header.unpacked_size = body.vint();
        // Flag 0x0008 means the unpacked size is not known in advance.
        header.size_unknown = file_flags & 0x0008;
        header.attributes = static_cast<std::uint32_t>(body.vint());
        // Flags 0x0002 and 0x0004 each add a 4-byte field: a modification time or the data CRC.
        if (file_flags & 0x0002) body.le(4);  // modification time; libarchive reports it
        if (file_flags & 0x0004) header.crc = static_cast<std::uint32_t>(body.le(4));
        const auto compression = body.vint();
        header.host_os = static_cast<unsigned>(body.vint());
        const auto name_size = body.vint();
        const auto name = body.take(name_size);
        // The fixed fields and the name must end before the extra area begins, or they would
        // overlap it.
        if (!body.ok() || body.pos() > size - extra_size) return WalkStatus::Damaged;
        if (!read_file_extra5(bytes.subspan(block_end - extra_size, extra_size), header)) return WalkStatus::Damaged;
        header.name = utf8_code_points(name);
        header.packed_size = data_size;
        header.data_offset = block_end;
        header.split_before = flags & kSplitBefore5;
        header.split_after = flags & kSplitAfter5;
        // The compression field packs the version in bits 0-5, solid in bit 6, the method in bits
        // 7-9 and the dictionary exponent in bits 10-13. For example, 0x0C00 has exponent 3,
        // giving 128 KiB << 3 = 1 MiB.
        header.solid = compression & 0x0040;
        header.version = static_cast<unsigned>(compression & 0x003F);
        header.method = static_cast<unsigned>((compression >> 7) & 0x0007);
        header.dictionary = std::uint64_t(128 * 1024) << ((compression >> 10) & 0x000F);
        header.is_dir = file_flags & 0x0001;
        // RAR 5 marks a Unix host as 1, where RAR 4 uses 3.
        header.unix_host = header.host_os == 1;
        skip_data(block_end, data_size);
        return WalkStatus::File;
    }
    return pos_ == bytes.size() ? (ended_ = true, WalkStatus::VolumeEnd) : WalkStatus::Damaged;
}

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Adds one to the decimal digits in [first, last) of `text`, widening on overflow.
void increment_digits(std::string& text, std::size_t first, std::size_t last) {
    // Digits are walked from the right, turning 9s into 0s until one can be raised. For example,
    // 0199 becomes 0200, while 999 becomes 000 and then 1000.
    for (std::size_t i = last; i-- > first;) {
        if (text[i] != '9') {
            ++text[i];
            return;
        }
        text[i] = '0';
    }
    text.insert(first, 1, '1');
}

}  // namespace

// Names the first volume of the current set. With new numbering, the last digit run before the
// extension becomes 1, padded to the same width: a.part07.rar gives a.part01.rar. Otherwise the
// extension becomes rar, in upper case if the old one starts upper case: a.R03 gives a.RAR.
std::filesystem::path first_volume_name(const std::filesystem::path& current, bool new_numbering) {
    std::string name = current.filename().string();
    const auto dot = name.rfind('.');
    // A name without a dot, or with only a leading one, is kept as it is.
    if (dot == std::string::npos || dot == 0) return current;
    if (new_numbering) {
        std::size_t end = dot;
        while (end > 0 && !is_digit(name[end - 1])) --end;
        std::size_t start = end;
        while (start > 0 && is_digit(name[start - 1])) --start;
        // With no digits before the extension, the name is kept.
        if (start == end) return current;
        name.replace(start, end - start, std::string(end - start - 1, '0') + "1");
    } else {
        const bool upper = dot + 1 < name.size() && std::isupper(static_cast<unsigned char>(name[dot + 1]));
        name = name.substr(0, dot + 1) + (upper ? "RAR" : "rar");
    }
    return current.parent_path() / name;
}

// Gives the next volume's name, or nothing when the name fits neither pattern.
std::optional<std::filesystem::path> next_volume_name(const std::filesystem::path& current, bool new_numbering) {
    std::string name = current.filename().string();
    const auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return std::nullopt;
    if (new_numbering) {
        // name.part0001.rar: the last run of digits before the extension.
        std::size_t end = dot;
        while (end > 0 && !is_digit(name[end - 1])) --end;
        std::size_t start = end;
        while (start > 0 && is_digit(name[start - 1])) --start;
        if (start == end) return std::nullopt;
        // For example, a.part09.rar becomes a.part10.rar, and a.part99.rar becomes a.part100.rar.
        increment_digits(name, start, end);
    } else {
        // name.rar, name.r00 ... name.r99, name.s00 ...
        std::string ext = name.substr(dot + 1);
        if (ext.size() != 3) return std::nullopt;
        std::string lower = ext;
        std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
        // Any case of rar gives lower-case r00. Two digits count up, and after 99 the letter
        // advances: r99 gives s00.
        if (lower == "rar") {
            ext = "r00";
        } else if (is_digit(ext[1]) && is_digit(ext[2])) {
            if (ext[1] == '9' && ext[2] == '9') {
                ext = std::string(1, static_cast<char>(ext[0] + 1)) + "00";
            } else {
                increment_digits(ext, 1, 3);
            }
        } else {
            // Any other three-letter extension is not taken as a volume name.
            return std::nullopt;
        }
        name = name.substr(0, dot + 1) + ext;
    }
    return current.parent_path() / name;
}

}  // namespace korvan::rar
