/*
 * Reads a 7z archive's header database straight from the file. The 32-byte signature header gives
 * the place, size and CRC of the next header. That header is read and CRC-checked, and while it is
 * an encoded header it is decoded again, up to kMaxHeaderNesting times. The plain header is then
 * walked property by property: its main streams info supplies per-stream sizes, CRCs and folders,
 * and its files info supplies names, empty-stream and empty-file bits, and attributes.
 * join_records pairs the two in one pass, handing each record to the caller's visitor, and
 * read_header_contents collects those records with the folders when a list is wanted.
 */
#include "lib/sevenz/sevenz_header.hpp"

#include <libdeflate.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <span>
#include <string>
#include <utility>

#include <unicode/unistr.h>

#include "lib/common/regular_file.hpp"
#include "lib/sevenz/sevenz_bytes.hpp"
#include "lib/sevenz/sevenz_decode.hpp"
#include "lib/sevenz/sevenz_streams.hpp"

namespace korvan::sevenz {

namespace {

constexpr std::size_t kSignatureHeaderSize = 32;
constexpr std::array<std::uint8_t, 6> kSignature = {'7', 'z', 0xBC, 0xAF, 0x27, 0x1C};
// An encoded header may in principle hold another encoded header; real archives nest once.
constexpr int kMaxHeaderNesting = 4;
// Far beyond real archives; bounds the records a hostile file count can demand.
constexpr std::uint64_t kMaxFiles = std::uint64_t(1) << 24;
constexpr std::uint32_t kAttrDirectory = 0x10;
constexpr std::uint32_t kAttrUnixExtension = 0x8000;

// Owns a descriptor from open_regular_file and closes it when destroyed; moving leaves -1 behind
// so only the new owner closes it, and move assignment is deleted so a held descriptor is never
// overwritten.
class File {
public:
    explicit File(int fd) : fd_(fd) {}
    File(File&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    File& operator=(File&&) = delete;
    ~File() {
        if (fd_ >= 0) ::close(fd_);
    }

    static Result<File> open(const std::filesystem::path& path) {
        auto fd = open_regular_file(path);
        if (!fd) return fail(std::move(fd.error()));
        return Result<File>(std::in_place, *fd);
    }

    Result<std::uint64_t> size() const {
        struct stat st{};
        if (::fstat(fd_, &st) != 0) return fail_errno(errno);
        return static_cast<std::uint64_t>(st.st_size);
    }

    // Exactly `n` bytes at `offset`; a short file is an error.
    Result<std::vector<std::uint8_t>> read_at(std::uint64_t offset, std::uint64_t n) const {
        // The whole buffer is allocated up front, so each caller here bounds n first: 32 bytes, or
        // a size already checked against kMaxHeaderSize. pread may return fewer bytes than asked,
        // hence the loop, each pass reading at offset + done; EINTR retries, and a zero return
        // before n bytes is an error.
        std::vector<std::uint8_t> out(static_cast<std::size_t>(n));
        std::size_t done = 0;
        while (done < out.size()) {
            const ssize_t got = ::pread(fd_, out.data() + done, out.size() - done, static_cast<off_t>(offset + done));
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) return fail_errno(errno);
            if (got == 0) return fail("file ends early");
            done += static_cast<std::size_t>(got);
        }
        return out;
    }

private:
    int fd_;
};

// CRC-32 of the bytes, computed from an initial value of 0.
std::uint32_t crc32_of(std::span<const std::uint8_t> bytes) { return libdeflate_crc32(0, bytes.data(), bytes.size()); }

struct NextHeader {
    std::uint64_t offset = 0;  // from the end of the signature header
    std::uint64_t size = 0;
    std::uint32_t crc32 = 0;
};

// Bytes 0 to 5 must equal kSignature and byte 6 must be 0; the start CRC read at byte 8 covers the
// twenty bytes from 12 to 31, which hold the next header's offset, size and CRC in that order.
Result<NextHeader> read_signature_header(const File& file, std::uint64_t file_size) {
    if (file_size < kSignatureHeaderSize) return fail("too short for a 7z archive");
    SEVENZ_TRY(bytes, file.read_at(0, kSignatureHeaderSize));
    if (!std::equal(kSignature.begin(), kSignature.end(), bytes.begin())) return fail("no 7z signature");
    if (bytes[6] != 0) return fail("unsupported 7z version " + std::to_string(bytes[6]));
    ByteReader in{std::span(bytes).subspan(8)};
    SEVENZ_TRY(start_crc, in.u32());
    // 7-Zip leaves the start header blank until the archive is finished; it then searches the file for a header.
    if (std::all_of(bytes.begin() + 8, bytes.end(), [](std::uint8_t b) { return b == 0; })) {
        return fail("the start header gives no next header (an archive left unfinished); it is not searched for");
    }
    if (crc32_of(std::span(bytes).subspan(12)) != start_crc) return fail("signature header CRC mismatch");
    SEVENZ_TRY(offset, in.u64());
    SEVENZ_TRY(size, in.u64());
    SEVENZ_TRY(crc, in.u32());
    const NextHeader next{offset, size, crc};
    // The next header must lie wholly inside the bytes after the signature header. The second test
    // subtracts rather than adds, so a huge stored size cannot overflow: with area 1000 and offset
    // 900, a size of 200 fails because 200 > 100.
    const std::uint64_t area = file_size - kSignatureHeaderSize;
    if (next.offset > area || next.size > area - next.offset) return fail("next header lies past the end of the file");
    if (next.size > kMaxHeaderSize) return fail("next header is too large");
    return next;
}

// Decodes an encoded header (its id already read) into the header it stands for.
Result<std::vector<std::uint8_t>> decode_encoded_header(ByteReader& in, const File& file, std::uint64_t pack_area) {
    SEVENZ_TRY(info, read_streams_info(in, pack_area));
    if (info.folders.empty()) return fail("encoded header without a folder");
    // Only the first folder and the first packed size are used; both the unpacked and the packed
    // size are capped before any bytes are read or decoded.
    const Folder& folder = info.folders.front();
    if (info.pack_sizes.size() < folder.pack_stream_count) return fail("encoded header without packed data");
    if (folder.unpack_size() > kMaxHeaderSize || info.pack_sizes.front() > kMaxHeaderSize) {
        return fail("encoded header is too large");
    }
    // Pack positions count from the end of the signature header, hence the added
    // kSignatureHeaderSize.
    SEVENZ_TRY(packed, file.read_at(kSignatureHeaderSize + info.pack_pos, info.pack_sizes.front()));
    return decode_header_folder(folder, packed);
}

// The Name property's little-endian UTF-16, checked to hold a terminated name
// for every file. Each name is decoded as its record is made, so the listing
// holds no copy of them beside the header.
class Names {
public:
    Names() = default;
    explicit Names(std::span<const std::uint8_t> units) : units_(units), present_(true) {}

    bool present() const { return present_; }

    // The next name in UTF-8 (unpaired surrogates as U+FFFD) into `out`.
    void next(std::string& out) {
        // Relies on a zero unit remaining in units_: read_names checks for one per file, and
        // join_records calls this once per file, so the scan stays inside the span. units16_ is
        // cleared and reused rather than rebuilt for each name.
        units16_.clear();
        bool ascii = true;
        std::size_t at = 0;
        for (;; at += 2) {
            const auto unit = static_cast<char16_t>(units_[at] | units_[at + 1] << 8);
            if (unit == 0) break;
            ascii = ascii && unit < 0x80;
            units16_.push_back(unit);
        }
        units_ = units_.subspan(at + 2);
        out.clear();
        // Pure ASCII names are copied unit by unit without ICU; for example, the bytes 61 00 00 00
        // give "a" and advance units_ by four bytes. Other names go through ICU's UTF-16 to UTF-8
        // conversion.
        if (ascii) {
            out.assign(units16_.begin(), units16_.end());
        } else {
            icu::UnicodeString(units16_.data(), static_cast<int32_t>(units16_.size())).toUTF8String(out);
        }
    }

private:
    // The names not yet decoded, each ending in a zero unit; it shrinks from the front with every
    // call to next.
    std::span<const std::uint8_t> units_;
    bool present_ = false;
    std::u16string units16_;
};

// empty_file is indexed by position among the empty-stream files, not by file index.
struct FilesInfo {
    std::size_t count = 0;
    Names names;  // absent, or one per file
    std::vector<bool> empty_stream;
    std::vector<bool> empty_file;
    std::vector<std::optional<std::uint32_t>> attributes;  // empty, or one per file
};

// The reader is taken by value, so it sees only the Name property's body. The quick test demands
// two bytes per name; the scan then walks aligned two-byte units and stops after the count-th zero
// unit, keeping exactly the names and dropping any trailing bytes. For example, count 2 over the
// UTF-16 of "a", zero, "b", zero ends with end 8.
Result<Names> read_names(ByteReader in, std::size_t count) {
    SEVENZ_TRY(external, in.byte());
    if (external != 0) return fail("external file names are not supported");
    if (count > in.remaining() / 2) return fail("file names end early");
    SEVENZ_TRY(units, in.take(in.remaining()));
    std::size_t found = 0;
    std::size_t end = 0;
    for (; found < count && end + 1 < units.size(); end += 2) {
        if (units[end] == 0 && units[end + 1] == 0) ++found;
    }
    if (found < count) return fail("header ends early");
    return Names(units.first(end));
}

Result<std::vector<std::optional<std::uint32_t>>> read_attributes(ByteReader in, std::size_t count) {
    SEVENZ_TRY(defined, in.defined_bits(count));
    SEVENZ_TRY(external, in.byte());
    if (external != 0) return fail("external attributes are not supported");
    // Four bytes for each defined value must remain before the vector of count entries is built.
    if (static_cast<std::size_t>(std::ranges::count(defined, true)) > in.remaining() / 4) {
        return fail("attributes end early");
    }
    std::vector<std::optional<std::uint32_t>> attributes(count);
    for (std::size_t i = 0; i < count; ++i) {
        if (!defined[i]) continue;
        SEVENZ_TRY(value, in.u32());
        attributes[i] = value;
    }
    return attributes;
}

Result<FilesInfo> read_files_info(ByteReader& in) {
    // The smaller of kMaxFiles and the bytes left is passed as the limit for the file count, which
    // sizes the vectors below.
    SEVENZ_TRY(count64, in.count(std::min<std::uint64_t>(in.remaining(), kMaxFiles), "file count"));
    const auto count = static_cast<std::size_t>(count64);
    FilesInfo info;
    info.count = count;
    // Without an EmptyStream property, every file has a data stream.
    info.empty_stream.assign(count, false);
    for (;;) {
        SEVENZ_TRY(type, in.byte());
        if (type == static_cast<std::uint8_t>(Prop::End)) break;
        SEVENZ_TRY(size, in.number());
        // Each property is parsed in its own reader over exactly size bytes, so an unread tail or
        // an unknown property still leaves in at the next property type. A property that appears
        // twice replaces the earlier one.
        SEVENZ_TRY(body, in.take(size));
        ByteReader property(body);
        switch (static_cast<Prop>(type)) {
            case Prop::EmptyStream: {
                SEVENZ_TRY(bits, property.bits(count));
                info.empty_stream = std::move(bits);
                break;
            }
            case Prop::EmptyFile: {
                // The EmptyFile bits number only the empty-stream files, so their count depends on
                // an EmptyStream property read earlier; before one, empty_stream is all false and
                // zero bits are read.
                const auto empties = static_cast<std::size_t>(std::ranges::count(info.empty_stream, true));
                SEVENZ_TRY(bits, property.bits(empties));
                info.empty_file = std::move(bits);
                break;
            }
            case Prop::Name: {
                SEVENZ_TRY(names, read_names(property, count));
                info.names = std::move(names);
                break;
            }
            case Prop::WinAttributes: {
                SEVENZ_TRY(attributes, read_attributes(property, count));
                info.attributes = std::move(attributes);
                break;
            }
            default: break;  // times, anti items, padding: not listed
        }
    }
    return info;
}

// True for the Windows directory bit, or for a directory file type in the high 16 bits when the
// Unix extension bit is set: 0x41ED8000 gives mode 040755, whose type is S_IFDIR.
bool attributes_say_directory(std::optional<std::uint32_t> attributes) {
    if (!attributes) return false;
    if ((*attributes & kAttrDirectory) != 0) return true;
    const std::uint32_t mode = *attributes >> 16;
    return (*attributes & kAttrUnixExtension) != 0 && (mode & S_IFMT) == S_IFDIR;
}

// The k-th file with data owns the k-th substream. Each record goes to
// `visit` as it is made; none is kept here.
Result<void> join_records(const FilesInfo& files, const StreamsInfo& streams, const std::string& unnamed,
                          const RecordVisitor& visit) {
    // stream advances with each file that has data; empty advances with each empty-stream file to
    // index empty_file.
    std::size_t stream = 0;
    std::size_t empty = 0;
    // A copy of the name cursor, since next consumes it and files is const.
    Names names = files.names;
    FileRecord record;
    for (std::size_t i = 0; i < files.count; ++i) {
        // Reset each pass, since the visitor may have moved from the previous record.
        record = FileRecord{};
        if (names.present()) names.next(record.name);
        if (record.name.empty()) record.name = unnamed;
        record.has_stream = !files.empty_stream[i];
        if (record.has_stream) {
            if (stream >= streams.substreams.size()) return fail("more files with data than data streams");
            record.size = streams.substreams[stream].size;
            record.crc32 = streams.substreams[stream].crc32;
            record.folder = streams.substreams[stream].folder;
            ++stream;
        } else {
            // An empty-stream file is a directory unless EmptyFile marks it as an empty file, and
            // a directory attribute makes it one regardless; missing bits or attributes count as
            // false.
            const bool empty_file = empty < files.empty_file.size() && files.empty_file[empty];
            const bool dir_attribute = i < files.attributes.size() && attributes_say_directory(files.attributes[i]);
            record.is_dir = !empty_file || dir_attribute;
            ++empty;
        }
        visit(record, files.count);
    }
    // Each substream must be owned by a file: surplus streams fail as surplus files do, though
    // records already visited stay visited.
    if (stream != streams.substreams.size()) return fail("fewer files with data than data streams");
    return {};
}

// `contents`, when given, takes the folders and the archive-properties mark; its records are left alone.
Result<void> read_plain_header(ByteReader& in, std::uint64_t pack_area, const std::string& unnamed,
                               const RecordVisitor& visit, HeaderContents* contents) {
    // Properties may come in any order until End; a repeated one replaces the earlier, and files
    // and streams are joined only at End.
    StreamsInfo main_streams;
    FilesInfo files;
    for (;;) {
        SEVENZ_TRY(id, in.byte());
        switch (static_cast<Prop>(id)) {
            case Prop::End:
                // join_records reads only the substreams, so moving the folders out first leaves
                // the join unaffected.
                if (contents) contents->folders = std::move(main_streams.folders);
                return join_records(files, main_streams, unnamed, visit);
            case Prop::ArchiveProperties:
                if (contents) contents->archive_properties = true;
                // Archive properties are type/size pairs ended by a zero type; their bodies are
                // skipped unread.
                for (;;) {
                    SEVENZ_TRY(type, in.byte());
                    if (type == 0) break;
                    SEVENZ_TRY(size, in.number());
                    SEVENZ_CHECK(in.skip(size));
                }
                break;
            // Parsed only to check it and move past it; the result is dropped.
            case Prop::AdditionalStreamsInfo: SEVENZ_CHECK(read_streams_info(in, pack_area)); break;
            case Prop::MainStreamsInfo: {
                SEVENZ_TRY(info, read_streams_info(in, pack_area));
                main_streams = std::move(info);
                break;
            }
            case Prop::FilesInfo: {
                SEVENZ_TRY(info, read_files_info(in));
                files = std::move(info);
                break;
            }
            default: return fail("unexpected property " + std::to_string(id) + " in header");
        }
    }
}

// An entry stored without a name (an archive made from standard input) is
// called after the archive: its file name without ".7z".
std::string unnamed_entry_name(const std::filesystem::path& archive) {
    std::string name = archive.filename().string();
    const std::string_view suffix = ".7z";
    // The suffix is matched from the end, ignoring case in the name, and the name must be longer
    // than the suffix, so a file named only ".7z" keeps its name; "Backup.7Z" gives "Backup".
    const bool has_suffix = name.size() > suffix.size() &&
                            std::equal(suffix.rbegin(), suffix.rend(), name.rbegin(),
                                       [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); });
    if (has_suffix) name.resize(name.size() - suffix.size());
    return name;
}

Result<void> read_header(const std::filesystem::path& archive, const RecordVisitor& visit, HeaderContents* contents) {
    SEVENZ_TRY(file, File::open(archive));
    SEVENZ_TRY(file_size, file.size());
    SEVENZ_TRY(next, read_signature_header(file, file_size));
    // A zero-size next header means an archive with no entries: success with nothing visited.
    if (next.size == 0) return {};
    SEVENZ_TRY(header, file.read_at(kSignatureHeaderSize + next.offset, next.size));
    if (crc32_of(header) != next.crc32) return fail("next header CRC mismatch");
    // Pack positions at every nesting level are checked against the bytes after the signature
    // header.
    const std::uint64_t pack_area = file_size - kSignatureHeaderSize;
    // Each pass reads the current header's id: a plain header ends the loop, and an encoded one is
    // decoded and the result examined in the next pass.
    for (int level = 0; level < kMaxHeaderNesting; ++level) {
        ByteReader in(header);
        SEVENZ_TRY(id, in.byte());
        if (id == static_cast<std::uint8_t>(Prop::Header)) {
            return read_plain_header(in, pack_area, unnamed_entry_name(archive), visit, contents);
        }
        if (id != static_cast<std::uint8_t>(Prop::EncodedHeader)) return fail("next header is no header");
        SEVENZ_TRY(decoded, decode_encoded_header(in, file, pack_area));
        header = std::move(decoded);
    }
    return fail("encoded headers nest too deeply");
}

}  // namespace

Result<void> visit_file_records(const std::filesystem::path& archive, const RecordVisitor& visit) {
    // No contents pointer, so folders and the archive-properties mark are not kept.
    return read_header(archive, visit, nullptr);
}

Result<HeaderContents> read_header_contents(const std::filesystem::path& archive) {
    HeaderContents contents;
    // Reserves for the declared count on the first record; the same contents is captured here for
    // records and passed as the pointer that receives folders and the properties mark.
    const auto keep = [&](FileRecord& record, std::size_t count) {
        if (contents.records.empty()) contents.records.reserve(count);
        contents.records.push_back(std::move(record));
    };
    SEVENZ_CHECK(read_header(archive, keep, &contents));
    return contents;
}

}  // namespace korvan::sevenz
