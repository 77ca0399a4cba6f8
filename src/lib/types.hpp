// Shared archive types: formats, entries, compression options and the results
// of the engine's operations. Plain values, freely copied; an entry's name is a
// view into the names its listing keeps.
#pragma once

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace korvan {

enum class ArchiveFormat : std::uint8_t {
    Zip = 0,
    SevenZ = 1,
    Rar = 2,
    Tar = 3,
    TarGz = 4,
    TarBz2 = 5,
    TarXz = 6,
    TarZst = 7,
};

// The variant name ("Zip", "SevenZ", ...), used in listing texts and messages.
std::string_view format_name(ArchiveFormat format);

// Every operation that treats an archive as tar tests the family, never one variant.
constexpr bool is_tar_family(ArchiveFormat format) {
    return static_cast<std::uint8_t>(format) >= static_cast<std::uint8_t>(ArchiveFormat::Tar);
}

// Local date and time as the archive recorded it; no time zone.
struct EntryDateTime {
    std::uint16_t year = 0;
    std::uint8_t month = 0;
    std::uint8_t day = 0;
    std::uint8_t hour = 0;
    std::uint8_t minute = 0;
    std::uint8_t second = 0;

    friend bool operator==(const EntryDateTime&, const EntryDateTime&) = default;
};

// How an entry's data is stored, as a listing names it.
enum class EntryMethod : std::uint8_t { NoMethod = 0, Stored, Deflated, Bzip2, Zstd, Unknown, SevenZ, Rar };

// "Stored", "Deflated", "Bzip2", "Zstd", "Unknown", "7z", "RAR"; empty for NoMethod.
std::string_view method_name(EntryMethod method);

// The text of a listing's names, each copied in once, back to back in blocks
// that never move: a name's view stays valid as long as the arena.
class NameArena {
public:
    std::string_view add(std::string_view name);
    // Takes over the blocks of `other`; views into them stay valid.
    void absorb(NameArena&& other);

private:
    std::vector<std::unique_ptr<char[]>> blocks_;
    char* free_ = nullptr;
    std::size_t left_ = 0;
    std::size_t allocated_ = 0;
};

// An optional value held in fewer bytes than std::optional takes, for the
// fields of EntryInfo, which a listing keeps millions of. It reads like the
// optional it stands for (has_value, *, value_or, comparisons) and converts
// to and from it; `*` gives a copy. `Cell` says how the value is kept: its
// storage type and its empty state.
template <class Cell>
class CompactOptional {
public:
    using value_type = typename Cell::value_type;

    constexpr CompactOptional() = default;
    constexpr CompactOptional(std::nullopt_t) {}
    constexpr CompactOptional(const value_type& value) : stored_(Cell::hold(value)) {}
    constexpr CompactOptional(const std::optional<value_type>& value) {
        if (value) stored_ = Cell::hold(*value);
    }

    constexpr bool has_value() const { return Cell::holds(stored_); }
    constexpr explicit operator bool() const { return has_value(); }
    constexpr value_type operator*() const { return Cell::read(stored_); }
    constexpr value_type value() const {
        if (!has_value()) throw std::bad_optional_access();
        return **this;
    }
    constexpr value_type value_or(const value_type& fallback) const { return has_value() ? **this : fallback; }
    constexpr void reset() { stored_ = typename Cell::Storage{}; }

    constexpr operator std::optional<value_type>() const {
        return has_value() ? std::optional<value_type>(**this) : std::nullopt;
    }

    friend constexpr bool operator==(const CompactOptional& a, const CompactOptional& b) {
        return std::optional<value_type>(a) == std::optional<value_type>(b);
    }
    friend constexpr bool operator==(const CompactOptional& a, const std::optional<value_type>& b) {
        return std::optional<value_type>(a) == b;
    }
    friend constexpr bool operator==(const CompactOptional& a, std::nullopt_t) { return !a.has_value(); }
    friend constexpr bool operator==(const CompactOptional& a, const value_type& b) { return a.has_value() && *a == b; }

private:
    typename Cell::Storage stored_{};
};

// A size in 8 bytes: the largest value, which no real size reaches, stands for "unknown".
struct SizeCell {
    using value_type = std::uint64_t;
    struct Storage {
        std::uint64_t value = ~std::uint64_t(0);
    };
    static constexpr Storage hold(std::uint64_t value) { return {value}; }
    static constexpr bool holds(Storage s) { return s.value != ~std::uint64_t(0); }
    static constexpr std::uint64_t read(Storage s) { return s.value; }
};

// A CRC-32 (any 32-bit value is one) and its flag in 5 bytes, aligned to 1.
struct Crc32Cell {
    using value_type = std::uint32_t;
    struct Storage {
        std::uint8_t bytes[4] = {};
        bool known = false;
    };
    static Storage hold(std::uint32_t value) {
        Storage s{{}, true};
        std::memcpy(s.bytes, &value, sizeof value);
        return s;
    }
    static bool holds(Storage s) { return s.known; }
    static std::uint32_t read(Storage s) {
        std::uint32_t value;
        std::memcpy(&value, s.bytes, sizeof value);
        return value;
    }
};

// A date in its 7 bytes, aligned to 1; month 0, which no date has, stands for "none".
struct DateTimeCell {
    using value_type = EntryDateTime;
    struct Storage {
        std::uint8_t bytes[7] = {};
    };
    static constexpr Storage hold(const EntryDateTime& t) {
        return {{std::uint8_t(t.year), std::uint8_t(t.year >> 8), t.month, t.day, t.hour, t.minute, t.second}};
    }
    static constexpr bool holds(Storage s) { return s.bytes[2] != 0; }
    static constexpr EntryDateTime read(Storage s) {
        return {static_cast<std::uint16_t>(s.bytes[0] | s.bytes[1] << 8), s.bytes[2], s.bytes[3], s.bytes[4], s.bytes[5],
                s.bytes[6]};
    }
};

// A position in an archive file in 6 bytes, aligned to 1. Files stop far
// below 2^48 bytes; a larger value is kept as 2^48 - 1, past the end of any
// file, so a check against the file still fails.
class FileOffset {
public:
    constexpr FileOffset() = default;
    FileOffset(std::uint64_t value) {
        value = std::min(value, kLargest);
        static_assert(std::endian::native == std::endian::little, "the first bytes of a number are its low ones");
        std::memcpy(bytes_, &value, sizeof bytes_);
    }
    operator std::uint64_t() const {
        std::uint64_t value = 0;
        std::memcpy(&value, bytes_, sizeof bytes_);
        return value;
    }

private:
    static constexpr std::uint64_t kLargest = (std::uint64_t(1) << 48) - 1;
    std::uint8_t bytes_[6] = {};
};

// One entry of an archive as listed. What each field holds depends on the format.
// A listing keeps millions of them while an archive is open (16,000,000 for
// the largest 7z header accepted): a fixed 56 bytes each.
struct EntryInfo {
    CompactOptional<SizeCell> size;
    CompactOptional<SizeCell> compressed_size;
    std::string_view name;  // full path inside the archive, "/"-separated, NFC; text of the listing's `names`
    FileOffset data_offset;
    EntryMethod method = EntryMethod::NoMethod;
    bool is_dir = false;
    std::uint32_t index = 0;  // position in the archive's own order; ZIP operations address entries by it
    CompactOptional<Crc32Cell> crc32;
    CompactOptional<DateTimeCell> modified;

    friend bool operator==(const EntryInfo&, const EntryInfo&) = default;
};
static_assert(sizeof(EntryInfo) == 56);

struct ArchiveListing {
    ArchiveFormat format = ArchiveFormat::Zip;
    std::vector<EntryInfo> entries;
    // The text the entries' names view, shared by every copy of the listing.
    std::shared_ptr<NameArena> names = std::make_shared<NameArena>();

    // Appends `entry` under `name`, copied into `names`.
    EntryInfo& add(EntryInfo entry, std::string_view name);
};

// Finished-item count of a running job. Written by the engine on pool workers,
// read by the progress views; only the atomicity of each access matters.
using Progress = std::atomic<std::size_t>;

enum class CompressMethod : std::uint8_t { Auto = 0, Store = 1, Deflate = 2, Bzip2 = 3, Zstd = 4 };

enum class EncryptionKind : std::uint8_t { NoEncryption = 0, ZipCrypto = 1, Aes256 = 2 };

struct CompressPreset {
    std::string name;
    std::optional<std::int64_t> level;
    std::optional<std::uint64_t> split_size;
    bool skip_macos_metadata = true;
    EncryptionKind encryption = EncryptionKind::NoEncryption;
    CompressMethod method = CompressMethod::Auto;
};

struct CompressOptions {
    std::optional<std::int64_t> level;        // absent: the method's default
    std::optional<std::uint64_t> split_size;  // bytes; the compress job splits, the engine ignores it
    std::optional<std::string> password;
    bool skip_macos_metadata = true;
    EncryptionKind encryption = EncryptionKind::NoEncryption;
    CompressMethod method = CompressMethod::Auto;

    // Encryption is in force only with a kind and a password.
    bool encrypts() const { return encryption != EncryptionKind::NoEncryption && password.has_value(); }
};

struct CompressResult {
    std::vector<std::filesystem::path> output_files;
    std::size_t file_count = 0;
    std::uint64_t original_size = 0;
    std::uint64_t compressed_size = 0;
    double elapsed_secs = 0.0;
    CompressMethod method = CompressMethod::Deflate;  // as resolved, never Auto
};

struct EntryTestResult {
    std::string name;
    std::uint32_t expected_crc = 0;
    std::uint32_t actual_crc = 0;
    bool ok = false;
};

struct ArchiveTestResult {
    std::vector<EntryTestResult> entries;  // central-directory order, folders excluded
    std::size_t tested = 0;
    std::size_t passed = 0;
    std::size_t failed = 0;
    double elapsed_secs = 0.0;
};

// One queued change of a ZIP archive, addressed by central-directory index.
struct ZipEditDelete {
    std::size_t index = 0;
};
struct ZipEditRename {
    std::string new_name;
    std::size_t index = 0;
};
struct ZipEditAdd {
    std::string name;
    std::filesystem::path source;
};
using ZipEditOp = std::variant<ZipEditDelete, ZipEditRename, ZipEditAdd>;

struct ZipEditResult {
    std::size_t original_count = 0;
    std::size_t final_count = 0;
    double elapsed_secs = 0.0;
};

}  // namespace korvan
