// Shared archive types: formats, entries, compression options and the results
// of the engine's operations. Plain values, freely copied; an entry's name is a
// view into the names its listing keeps.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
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

// One entry of an archive as listed. What each field holds depends on the format.
// A million of them are kept while an archive is open: a fixed 80 bytes each.
struct EntryInfo {
    std::optional<std::uint64_t> size;
    std::optional<std::uint64_t> compressed_size;
    std::string_view name;  // full path inside the archive, "/"-separated, NFC; text of the listing's `names`
    EntryMethod method = EntryMethod::NoMethod;
    bool is_dir = false;
    std::optional<EntryDateTime> modified;
    std::optional<std::uint32_t> crc32;
    std::uint32_t index = 0;  // position in the archive's own order; ZIP operations address entries by it
    std::uint64_t data_offset = 0;

    friend bool operator==(const EntryInfo&, const EntryInfo&) = default;
};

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
