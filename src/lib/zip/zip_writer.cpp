/*
 * Writes a ZIP archive to a ByteSink one entry at a time. start_entry writes a local header with
 * zero CRC and sizes and holds the entry in open_. write feeds plain data to the CRC-32 and the
 * method's encoder, whose output goes through write_data and any cipher to the sink. finish_entry
 * flushes, then appends a data descriptor or patches the header in place, and moves the entry to
 * central_. add_directory, add_whole and copy_raw build on these steps, finish writes the central
 * directory and end records once no entry is open, and a stub may only precede the first entry.
 */
#include "lib/zip/zip_writer.hpp"

#include <libdeflate.h>

#include <algorithm>

#include "lib/codecs/encoder.hpp"
#include "lib/zip/byte_reader.hpp"
#include "lib/common/page_release.hpp"
#include "lib/zip/winzip_aes.hpp"
#include "lib/zip/zip_records.hpp"
#include "lib/zip/zipcrypto.hpp"

namespace korvan::zip {
namespace {

// copy_raw writes a source entry's bytes in pieces of 8 MiB.
constexpr std::size_t kCopyPiece = 8 << 20;
// Host 3 (Unix) in the high byte, so readers take the high 16 bits of the external attributes as a
// Unix mode; 63 in the low byte.
constexpr std::uint16_t kMadeByUnix = (3 << 8) | 63;

// Decides whether the UTF-8 flag is set, so readers decode a non-ASCII name as UTF-8.
bool is_ascii(std::string_view name) {
    return std::all_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Minimum version to extract: 4.6 for bzip2, 6.3 for zstd, 2.0 otherwise; encryption and ZIP64
// raise it in start_entry.
std::uint16_t version_for(std::uint16_t method) {
    switch (method) {
        case kMethodBzip2: return 46;
        case kMethodZstd: return 63;
        default: return 20;
    }
}

std::int64_t default_level(std::uint16_t method) {
    switch (method) {
        case kMethodBzip2: return 9;
        case kMethodZstd: return 3;
        default: return 6;
    }
}

// Clamped in 64 bits before narrowing, so a huge requested level cannot wrap to an unrelated int.
int clamp_level(std::int64_t level) { return static_cast<int>(std::clamp<std::int64_t>(level, -1000, 1000)); }

Result<std::unique_ptr<codecs::Encoder>> make_encoder(const EntryOptions& options) {
    const int level = clamp_level(options.level.value_or(default_level(options.method)));
    switch (options.method) {
        case kMethodStored: return codecs::make_store_encoder();
        case kMethodDeflate: return codecs::make_deflate_encoder(level);
        case kMethodBzip2: return codecs::make_bzip2_encoder(level);
        // Only zstd receives the input size, which add_whole fills in when the whole data is
        // known.
        case kMethodZstd: return codecs::make_zstd_encoder(level, 0, options.input_size);
        default: return fail("unsupported Zip archive: compression method " + std::to_string(options.method));
    }
}

// The 11-byte AES extra field: ID, data length 7, vendor version, vendor ID 'AE', key strength,
// then the real compression method. Every field built here has the same length whatever the
// method, which add_whole relies on when it rewrites a header in place.
std::vector<std::uint8_t> aes_extra(std::uint16_t method) {
    std::vector<std::uint8_t> extra;
    put_u16(extra, kAesExtraId);
    put_u16(extra, 7);
    put_u16(extra, kAesVendorVersion);
    extra.push_back('A');
    extra.push_back('E');
    extra.push_back(kAesStrength256);
    put_u16(extra, method);
    return extra;
}

// True for a ZipCrypto entry with a data descriptor, whose password check byte is the DOS time's
// high byte, as start_entry passes to make_zipcrypto; that time must then stay as it is.
bool checks_password_by_time(const CentralRecord& record) {
    const std::uint16_t traditional = kFlagEncrypted | kFlagDataDescriptor;
    return (record.flags & traditional) == traditional && record.stored_method != kMethodAes;
}

}  // namespace

bool needs_large_file(std::uint64_t size, const Zip64Limits& limits) {
    // Also true just below the limit, since output can outgrow its input; the allowance is size/64
    // plus 64 KiB. Example: limit 1,000,000 and size 950,000 give an allowance of 80,379 against
    // 50,000 bytes of room, so true; size 900,000 leaves 100,000 against 79,598, so false.
    const std::uint64_t growth = size / 64 + (64 << 10);
    return size >= limits.size || limits.size - size <= growth;
}

struct ZipWriter::Central : CentralFields {};

// The entry being written: header_offset locates its local header for finish_entry's patches, and
// scratch keeps its capacity across writes for the data being encrypted.
struct ZipWriter::Open {
    Central entry;
    std::uint64_t header_offset = 0;
    bool large = false;
    bool descriptor = false;
    std::unique_ptr<codecs::Encoder> encoder;
    std::unique_ptr<EntryCipher> cipher;
    std::vector<std::uint8_t> scratch;
};

ZipWriter::ZipWriter(ByteSink& sink, Zip64Limits limits) : sink_(sink), limits_(limits) {}
ZipWriter::~ZipWriter() = default;

std::size_t ZipWriter::entry_count() const { return central_.size(); }

// Every entry passes here first, so names are unique in the archive; the 65,535 cap matches the
// 16-bit name length. On success the name stays claimed.
Result<void> ZipWriter::claim_name(const std::string& name) {
    if (finished_ || open_) return fail("ZIP writer misuse: an entry is still open");
    if (name.size() > 0xFFFF) return fail("invalid Zip archive: file name too long");
    if (!names_.insert(name).second) return fail(Error(name).wrap(std::string(kDuplicateFilename)));
    return {};
}

Result<void> ZipWriter::add_directory(std::string_view name, std::uint32_t unix_mode) {
    std::string full(name);
    // Directories are recognised by a trailing separator; an empty name becomes "/".
    if (full.empty() || (full.back() != '/' && full.back() != '\\')) full += '/';
    EntryOptions options;
    options.method = kMethodStored;
    options.unix_mode = unix_mode;
    if (auto r = start_entry(full, options); !r) return r;
    // External attributes appear only in the central record, so setting the DOS directory bit
    // after the local header is written still takes effect.
    open_->entry.external_attributes |= kDosDirectoryAttribute;
    return finish_entry();
}

Result<void> ZipWriter::start_entry(std::string_view name, const EntryOptions& options) {
    std::string owned(name);
    if (auto r = claim_name(owned); !r) return r;
    auto encoder = make_encoder(options);
    // A failed encoder leaves no entry behind, so its name is released.
    if (!encoder) {
        names_.erase(owned);
        return fail(std::move(encoder.error()));
    }
    auto open = std::make_unique<Open>();
    Central& e = open->entry;
    e.name = std::move(owned);
    e.version_made_by = kMadeByUnix;
    e.method = options.method;
    e.version_needed = version_for(options.method);
    e.dos_date = options.dos_date;
    e.dos_time = options.dos_time;
    // The Unix mode goes in the high 16 bits, which kMadeByUnix tells readers to use.
    e.external_attributes = options.unix_mode.value_or(kDefaultFileMode) << 16;
    if (!is_ascii(e.name)) e.flags |= kFlagUtf8;
    open->large = options.large_file;
    open->encoder = std::move(*encoder);

    const bool encrypt = options.encryption != EncryptionKind::NoEncryption;
    if (encrypt) e.flags |= kFlagEncrypted;
    if (options.encryption == EncryptionKind::ZipCrypto) {
        // The header goes out before the CRC-32 is known, so ZipCrypto uses a data descriptor, and
        // its check byte comes from the time's high byte.
        e.flags |= kFlagDataDescriptor;
        open->descriptor = true;
        auto cipher = make_zipcrypto(options.password, static_cast<std::uint8_t>(options.dos_time >> 8));
        if (!cipher) return fail(std::move(cipher.error()));
        open->cipher = std::move(*cipher);
    } else if (options.encryption == EncryptionKind::Aes256) {
        auto cipher = make_winzip_aes256(options.password);
        if (!cipher) return fail(std::move(cipher.error()));
        open->cipher = std::move(*cipher);
        // Method 99 is recorded, with the real method kept in the AES extra field.
        e.extra = aes_extra(e.method);
        e.method = kMethodAes;
        e.version_needed = std::max<std::uint16_t>(e.version_needed, 51);
    }
    if (open->large) e.version_needed = std::max<std::uint16_t>(e.version_needed, 45);

    // The sink's position counts any stub, so offsets are within the bytes written; the header's
    // zero CRC and sizes are filled in by finish_entry.
    open->header_offset = sink_.position();
    e.local_header_offset = open->header_offset;
    if (auto r = sink_.write(local_header(e, open->large, e.extra)); !r) return r;
    open_ = std::move(open);
    if (!open_->cipher) return {};
    // The cipher's header precedes the data and counts toward the compressed size.
    const auto header = open_->cipher->header();  // already in its final form
    open_->entry.compressed_size += header.size();
    return sink_.write(header);
}

Result<void> ZipWriter::write_data(std::span<const std::uint8_t> data) {
    Open& o = *open_;
    // The size counts the bytes handed in, before encryption.
    o.entry.compressed_size += data.size();
    if (!o.cipher) return sink_.write(data);
    // Copied because the input is read-only.
    o.scratch.assign(data.begin(), data.end());
    o.cipher->encrypt(o.scratch);
    return sink_.write(o.scratch);
}

Result<void> ZipWriter::write(std::span<const std::uint8_t> data) {
    if (!open_) return fail("ZIP writer misuse: no entry is open");
    Open& o = *open_;
    // The CRC-32 covers the uncompressed input, continued from the previous value and starting at
    // 0.
    o.entry.crc32 = static_cast<std::uint32_t>(libdeflate_crc32(o.entry.crc32, data.data(), data.size()));
    o.entry.uncompressed_size += data.size();
    return o.encoder->write(data, [this](std::span<const std::uint8_t> out) { return write_data(out); });
}

Result<void> ZipWriter::finish_entry() {
    if (!open_) return fail("ZIP writer misuse: no entry is open");
    Open& o = *open_;
    // The encoder's last output still goes through write_data and the cipher.
    if (auto r = o.encoder->finish([this](std::span<const std::uint8_t> out) { return write_data(out); }); !r) {
        return r;
    }
    if (o.cipher) {
        const auto trailer = o.cipher->trailer();
        o.entry.compressed_size += trailer.size();
        if (auto r = sink_.write(trailer); !r) return r;
    }
    Central& e = o.entry;
    if (e.method == kMethodAes) e.crc32 = 0;  // AE-2 authenticates with the HMAC instead
    // A header without ZIP64 cannot hold a size that reaches the limit; such an entry must be
    // started with large_file, for which needs_large_file is the test.
    const bool overflow = e.compressed_size >= limits_.size || e.uncompressed_size >= limits_.size;
    if (overflow && !o.large) return fail("invalid Zip archive: entry too large for a header without ZIP64");
    if (o.descriptor) {
        if (auto r = sink_.write(data_descriptor(e, o.large)); !r) return r;
    } else if (auto r = sink_.patch(o.header_offset + 14, local_sizes(e, o.large)); !r) {
        return r;
    } else if (o.large) {
        std::vector<std::uint8_t> sizes;
        put_u64(sizes, e.uncompressed_size);
        put_u64(sizes, e.compressed_size);
        // The ZIP64 field is the first extra sub-field, so its data follows the 30 fixed bytes,
        // the name and its 4-byte ID and length. Example: the name "a.txt" puts the two sizes at
        // header_offset + 39.
        if (auto p = sink_.patch(o.header_offset + 30 + e.name.size() + 4, sizes); !p) return p;
    }
    central_.push_back(std::move(e));
    open_.reset();
    return {};
}

Result<void> ZipWriter::add_whole(std::string_view name, const EntryOptions& options,
                                  std::span<const std::uint8_t> data) {
    // Other methods stream through the usual path, the encoder told the input size.
    if (options.method != kMethodDeflate) {
        EntryOptions sized = options;
        sized.input_size = data.size();
        if (auto r = start_entry(name, sized); !r) return r;
        if (auto r = write(data); !r) return r;
        return finish_entry();
    }
    // Deflate packs the whole buffer at once, then passes through an entry opened as stored, so
    // the store encoder hands the packed bytes on unchanged.
    auto packed = codecs::deflate_whole(data, clamp_level(options.level.value_or(6)));
    if (!packed) return fail(std::move(packed.error()));
    EntryOptions stored_pass = options;
    stored_pass.method = kMethodStored;
    if (auto r = start_entry(name, stored_pass); !r) return r;
    // The data arrives already deflated: record it as such.
    Central& e = open_->entry;
    // start_entry's header said stored, so it is rewritten in place with the real method, CRC-32
    // and size; the AES field keeps its length, so the patch covers exactly the bytes written.
    e.method = e.method == kMethodAes ? kMethodAes : kMethodDeflate;
    if (e.method == kMethodAes) e.extra = aes_extra(kMethodDeflate);
    // write is bypassed, so the CRC-32 and uncompressed size are set here from the plain data.
    e.crc32 = static_cast<std::uint32_t>(libdeflate_crc32(0, data.data(), data.size()));
    e.uncompressed_size = data.size();
    if (auto r = sink_.patch(open_->header_offset, local_header(e, open_->large, e.extra)); !r) return r;
    if (auto r = write_data(*packed); !r) return r;
    return finish_entry();
}

Result<void> ZipWriter::copy_raw(Bytes archive, const CentralRecord& record, std::optional<std::string_view> new_name,
                                 bool drop_source_pages) {
    // This checks that the local header lies inside the archive, which the raw reads of its name
    // and extra lengths below depend on.
    auto data_offset = local_data_offset(archive, record);
    if (!data_offset) return fail(std::move(data_offset.error()));
    auto data = entry_data_at(archive, *data_offset, record.compressed_size);
    if (!data) return fail(std::move(data.error()));
    const std::size_t at = static_cast<std::size_t>(record.local_header_offset);
    const std::size_t local_name = load_u16(archive.data() + at + 26);
    const Bytes local_extra = archive.subspan(at + 30 + local_name, load_u16(archive.data() + at + 28));

    Central e;
    e.name = new_name ? std::string(*new_name)
                      : std::string(reinterpret_cast<const char*>(record.name.data()), record.name.size());
    if (auto r = claim_name(e.name); !r) return r;
    // A ZIP64 field is always dropped, since a new one is written when needed; a new name also
    // drops the Unicode Path field, which carries the old name's CRC.
    std::vector<std::uint16_t> dropped{kZip64ExtraId};
    if (new_name) {
        dropped.push_back(kUnicodePathExtraId);
        if (!is_ascii(e.name)) e.flags |= kFlagUtf8;
    }
    e.version_made_by = record.version_made_by;
    e.version_needed = record.version_needed;
    // OR keeps the UTF-8 bit set just above beside the source's flags.
    e.flags |= record.flags;
    e.method = record.stored_method;
    e.dos_date = record.dos_date;
    e.dos_time = record.dos_time;
    // An invalid date or time becomes kDosDate1980 and time 0, except that such a ZipCrypto entry
    // keeps its time.
    if (!decode_dos_datetime(record.dos_date, record.dos_time)) {
        e.dos_date = kDosDate1980;
        // A ZipCrypto entry with a data descriptor checks its password against
        // the time's high byte: a new time would lock the entry.
        if (!checks_password_by_time(record)) e.dos_time = 0;
    }
    e.crc32 = record.crc32;
    e.compressed_size = record.compressed_size;
    e.uncompressed_size = record.uncompressed_size;
    e.internal_attributes = record.internal_attributes;
    e.external_attributes = record.external_attributes;
    e.extra = strip_extra(record.extra, dropped);
    e.comment.assign(record.comment.begin(), record.comment.end());
    e.local_header_offset = sink_.position();
    // A copy takes ZIP64 headers only when its known sizes reach the limit, as its data is not
    // re-encoded.
    const bool large = e.compressed_size >= limits_.size || e.uncompressed_size >= limits_.size;
    if (large) e.version_needed = std::max<std::uint16_t>(e.version_needed, 45);
    const bool descriptor = (e.flags & kFlagDataDescriptor) != 0;

    // Without a data descriptor the header carries the real sizes and CRC-32
    // (in its ZIP64 field too); with one, zeros, as the source had them.
    Central local = e;
    if (descriptor) local.crc32 = local.compressed_size = local.uncompressed_size = 0;
    if (auto r = sink_.write(local_header(local, large, strip_extra(local_extra, dropped))); !r) return r;
    // The stored bytes go out unchanged in 8 MiB pieces, with drop_source_pages passed on to
    // for_each_piece.
    auto copied = for_each_piece(*data, kCopyPiece, drop_source_pages,
                                 [this](std::span<const std::uint8_t> piece) { return sink_.write(piece); });
    if (!copied) return copied;
    if (descriptor) {
        // The descriptor carries its signature and the real values, 8-byte sizes when large.
        if (auto r = sink_.write(data_descriptor(e, large)); !r) return r;
    }
    central_.push_back(std::move(e));
    return {};
}

Result<void> ZipWriter::write_stub(Bytes stub) {
    // A stub must precede the first local header, since entry offsets are taken from the sink
    // position.
    if (finished_ || open_ || !central_.empty()) return fail("ZIP writer misuse: a stub follows an entry");
    return sink_.write(stub);
}

Result<void> ZipWriter::set_comment(Bytes comment) {
    if (comment.size() > 0xFFFF) return fail("invalid Zip archive: comment too long");
    comment_.assign(comment.begin(), comment.end());
    return {};
}

Result<void> ZipWriter::finish() {
    if (open_) return fail("ZIP writer misuse: an entry is still open");
    if (finished_) return {};
    finished_ = true;
    const std::uint64_t directory_offset = sink_.position();
    for (const Central& e : central_) {
        // Each central header moves values reaching limits_.size into a ZIP64 field.
        auto record = central_header(e, limits_.size);
        if (!record) return fail(std::move(record.error()));
        if (auto r = sink_.write(*record); !r) return r;
    }
    const std::uint64_t directory_size = sink_.position() - directory_offset;
    EndFields end{central_.size(), directory_size, directory_offset, comment_};
    // The end records start where the directory ends, which is the offset the ZIP64 locator
    // records.
    return sink_.write(end_records(end, limits_, sink_.position()));
}

}  // namespace korvan::zip
