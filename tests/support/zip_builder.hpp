// Builds raw ZIP bytes entry by entry, for hand-made and hostile archives
// that no tool writes: odd names, zstd data, bad dates, damaged headers.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace korvan::test {

class TempDir;

struct ZipEntrySpec {
    std::string name;  // raw name bytes
    std::string data;  // uncompressed content
    std::uint16_t method = 0;  // 0 stored, 8 deflate, 12 bzip2, 93 zstd; others store `data` as given
    std::uint16_t flags = 0;
    std::uint16_t dos_date = 0x5A21;  // 2025-01-01
    std::uint16_t dos_time = 0x6000;  // 12:00:00
    std::optional<std::uint32_t> crc;  // recorded CRC-32; default the true one
    std::optional<std::uint32_t> size;  // recorded uncompressed size; default the true one
    std::optional<std::string> stored_bytes;  // the bytes stored, in place of compressing `data`
    std::optional<std::uint32_t> compressed_size;  // recorded compressed size; default the stored bytes' length
    std::string central_extra;
    std::string local_extra;
    std::uint16_t version_made_by = 0x031E;  // Unix, 3.0
    std::uint32_t external_attributes = 0;
};

// The end record as written, where it differs from what the entries give.
struct ZipEndSpec {
    std::optional<std::uint16_t> count;           // entries recorded; default the records written
    std::optional<std::uint32_t> directory_size;  // default the directory's length
    std::string comment;
    std::optional<std::uint16_t> comment_length;  // recorded; default the comment's length
};

class ZipBuilder {
public:
    // Appends an entry; returns its local header's offset.
    std::size_t add(const ZipEntrySpec& spec);
    // One more central record like that of entry `entry` (in order of
    // addition) under `name`, pointing at the same local header.
    void add_central_copy(std::size_t entry, std::string name);
    // Bytes put before the first local header (a self-extractor stub).
    void set_prefix(std::string prefix) { prefix_ = std::move(prefix); }
    // Writes the central directory in reverse order of the local headers.
    void reverse_directory() { reverse_ = true; }
    void set_end(ZipEndSpec end) { end_ = std::move(end); }
    std::string bytes() const;

private:
    struct Written {
        ZipEntrySpec spec;
        std::uint32_t crc = 0;
        std::uint32_t compressed_size = 0;
        std::uint32_t size = 0;
        std::size_t offset = 0;
    };
    std::string prefix_;
    std::string body_;
    std::vector<Written> entries_;
    std::vector<Written> copies_;  // central records without a local header of their own
    bool reverse_ = false;
    ZipEndSpec end_;
};

// Raw deflate, bzip2 and zstd data of `data`, for building entries by hand.
std::string raw_deflate(std::string_view data);
std::string bzip2_compress(std::string_view data);
std::string zstd_compress(std::string_view data);
std::uint32_t crc32_of(std::string_view data);

// An Info-ZIP Unicode Path extra field naming `raw_name` (its CRC-32) as `utf8`.
std::string unicode_path_extra(std::string_view raw_name, std::string_view utf8, std::uint8_t version = 1);

// Little-endian field writers.
// The builder's bytes written to `dir`/`name`; returns that path.
std::filesystem::path write_zip(const TempDir& dir, const ZipBuilder& builder, const char* name = "t.zip");

// A string's bytes as the engine's writers take them.
std::span<const std::uint8_t> bytes_of(std::string_view s);

void put_u16(std::string& out, std::uint16_t v);
void put_u32(std::string& out, std::uint32_t v);

}  // namespace korvan::test
