/*
 * Offers an unrar-style handle API (open, read header, process file, close). Headers come from
 * VolumeReader and file data from libarchive through DataReader. rar_open_archive reads a volume's
 * headers, moves to the set's first volume when opened at a later one, and refuses encrypted
 * headers. rar_read_header walks to the next file header, changing volumes when the end block
 * announces one. Each header is then skipped or extracted by rar_process_file. Extraction checks
 * names and links, asks libarchive for the entry by its ordinal over the whole volume chain, and
 * checks size and CRC itself. RarArchive keeps this state between calls, including the last
 * failure's cause.
 */
#include "lib/rar/unrar_api.hpp"

#include <sys/stat.h>

#include <libdeflate.h>

#include <algorithm>
#include <optional>
#include <system_error>
#include <vector>

#include "lib/common/safe_path.hpp"
#include "lib/common/utf8.hpp"
#include "lib/rar/rar_data.hpp"
#include "lib/rar/rar_headers.hpp"
#include "lib/rar/rar_names.hpp"
#include "lib/rar/rar_output.hpp"

namespace korvan::rar {

namespace fs = std::filesystem;

// The same code reads differently by step: kRarBadData at Open is a damaged archive header, at
// ReadHeader a damaged file header, and otherwise a CRC error.
std::string rar_error_text(int code, RarStep step) {
    switch (code) {
        case kRarEndArchive: return "Archive end";
        case kRarNoMemory: return "Not enough memory";
        case kRarBadData:
            return step == RarStep::Open         ? "Archive header damaged"
                   : step == RarStep::ReadHeader ? "File header damaged"
                                                 : "File CRC error";
        case kRarBadArchive: return "Not a RAR archive";
        case kRarUnknownFormat: return step == RarStep::Open ? "Unknown encryption" : "Unknown archive format";
        case kRarOpenFailed: return step == RarStep::ProcessFile ? "Could not open next volume" : "Could not open archive";
        case kRarCreateFailed: return "Could not create file";
        case kRarCloseFailed: return "Could not close file";
        case kRarReadFailed: return "Read error";
        case kRarWriteFailed: return "Write error";
        case kRarSmallBuffer: return "Archive comment was truncated to fit to buffer";
        case kRarMissingPassword: return "Password for encrypted archive not specified";
        case kRarReference: return "Cannot open file source for reference record";
        case kRarBadPassword: return "Wrong password was specified";
        default: return "Unknown error";
    }
}

class RarArchive {
public:
    OpenMode mode = OpenMode::List;
    RarCallback callback;
    fs::path first_volume;
    fs::path current_volume;
    VolumeReader reader;
    FileHeader current;
    bool has_current = false;
    // With `has_current`, this says whether the current header still awaits rar_process_file. If
    // it does, rar_read_header skips it first.
    bool processed = true;
    std::size_t ordinal = 0;  // of `current` among the archive's file headers
    // Opened only at the first extraction that needs data, over the whole volume chain.
    DataReader data;
    RarFailure failure;

    // Without a callback the answer is -1, which every caller treats as a refusal.
    int ask(CallbackRequest& request) const { return callback ? callback(request) : -1; }
    bool new_numbering() const {
        // RAR 5 always uses "partN" names; RAR 4 follows its main header.
        return reader.info().version == RarVersion::Rar5 || reader.info().new_numbering;
    }
    // Returns `code`, with `cause` kept as what the failure knows.
    int failed(int code, Error cause, bool refusal = false) {
        failure = {std::move(cause), refusal};
        return code;
    }
    std::optional<std::string> unsupported() const;
    int outcome(Result<void> done, int code);
    int change_volume();
    int finish_split_parts();
    int extract_current(const fs::path& dest);
    int write_regular(const fs::path& dest, const std::string& name, archive_entry& entry);
    std::optional<std::string> link_target(archive_entry& entry) const;
    std::vector<fs::path> volume_chain() const;
};

void RarArchiveDeleter::operator()(RarArchive* archive) const { delete archive; }

namespace {

bool volume_exists(const fs::path& path) {
    std::error_code ec;
    // The error_code overload keeps a failing check from throwing; such a path counts as absent.
    return fs::exists(path, ec);
}

int open_status_code(OpenStatus status) {
    switch (status) {
        case OpenStatus::Ok: return kRarSuccess;
        case OpenStatus::NotRar: return kRarBadArchive;
        case OpenStatus::UnknownFormat: return kRarUnknownFormat;
        case OpenStatus::Damaged: return kRarBadData;
        case OpenStatus::Unreadable: return kRarOpenFailed;
    }
    return kRarUnknown;
}

// A name holding a NUL reads cut short at it, so it would be written as another name.
bool holds_nul(const std::u32string& name) {
    // Only the first kWideNameChars are checked, as only those reach the header. "a\0b" is refused
    // because it would be written as "a".
    return std::u32string_view(name).substr(0, kWideNameChars).find(U'\0') != std::u32string_view::npos;
}

// The name exactly as the header reports it (at most kWideNameChars), so that
// what a caller checked is what gets written.
std::string reported_name(const std::u32string& name) {
    // Truncated the same way rar_read_header fills file_name_w.
    std::wstring wide(name.begin(), name.begin() + std::min(name.size(), kWideNameChars));
    return wide_name_to_nfc(wide);
}

}  // namespace

std::vector<fs::path> RarArchive::volume_chain() const {
    std::vector<fs::path> chain{first_volume};
    // A single archive is a chain of one.
    if (!reader.info().is_volume) return chain;
    // Bounded: a set of volumes never reaches this many.
    while (chain.size() < 100000) {
        auto next = next_volume_name(chain.back(), new_numbering());
        // The first missing name ends the chain, so volumes after a gap are not passed to
        // libarchive.
        if (!next || !volume_exists(*next)) break;
        chain.push_back(std::move(*next));
    }
    return chain;
}

int RarArchive::change_volume() {
    auto next = next_volume_name(current_volume, new_numbering());
    if (!next) return kRarOpenFailed;
    // volume_name starts as the formed name; the callback may replace it, and the reader opens
    // whatever it then holds.
    CallbackRequest request{CallbackMessage::ChangeVolume, VolumeRequest::Notify, *next, {}};
    if (!volume_exists(*next)) {
        request.volume = VolumeRequest::Ask;
        // A missing volume is asked for; the name the callback leaves must exist, and -1 gives up.
        if (ask(request) == -1 || !volume_exists(request.volume_name)) return kRarOpenFailed;
    } else if (ask(request) == -1) {
        return kRarOpenFailed;
    }
    if (reader.open(request.volume_name) != OpenStatus::Ok) return kRarOpenFailed;
    // Only updated after a successful open, so a failed change leaves the old volume's name.
    current_volume = request.volume_name;
    return kRarSuccess;
}

// Reads the continuation headers of a file split across volumes; the last
// part's header carries the CRC of the whole file.
int RarArchive::finish_split_parts() {
    while (current.split_after) {
        FileHeader part;
        const WalkStatus status = reader.next_file(part);
        if (status == WalkStatus::Damaged) return kRarBadData;
        // Reaching a volume's end mid-file moves on without checking the end block's announcement.
        if (status == WalkStatus::VolumeEnd) {
            if (const int code = change_volume(); code != kRarSuccess) return code;
            continue;
        }
        // Each continuation header must say it is split before, or the chain is broken.
        if (!part.split_before) return kRarBadData;
        // Overwritten at each part, so the last part's CRC, the whole file's, is what remains.
        current.crc = part.crc;
        current.split_after = part.split_after;
        // Encryption anywhere in the chain marks the whole file.
        current.encrypted = current.encrypted || part.encrypted;
    }
    return kRarSuccess;
}

int RarArchive::write_regular(const fs::path& dest, const std::string& name, archive_entry& entry) {
    const bool has_mode = current.unix_host;
    // Only a Unix host's attributes give permission bits, and only the low nine are kept; other
    // hosts get 0666.
    auto out = create_output_file(dest, name, has_mode ? (current.attributes & 0777) : 0666);
    if (!out) return failed(kRarCreateFailed, std::move(out.error()));
    std::uint32_t crc = 0;
    std::uint64_t size = 0;
    bool too_long = false;
    std::optional<Error> write_error;
    // Returning false stops decoding: once the data outgrows the header's size, or a write fails.
    const bool decoded = data.read([&](std::span<const std::uint8_t> block) {
        crc = static_cast<std::uint32_t>(libdeflate_crc32(crc, block.data(), block.size()));
        size += block.size();
        // With a header size of 100 and blocks of 60 and 60, the second block makes 120 and is
        // never written.
        too_long = !current.size_unknown && size > current.unpacked_size;  // more than the header allows
        if (too_long) return false;
        if (auto written = out->write_all(block); !written) write_error = std::move(written.error());
        return !write_error;
    });
    if (write_error) return failed(kRarWriteFailed, std::move(*write_error));
    // The decoder gave up on data whose headers are whole: a form it does not
    // read, or damage; which of the two it cannot tell.
    if (!decoded && !too_long) {
        return failed(kRarUnknownFormat, Error("libarchive cannot decode the data (a form it does not read, or "
                                               "damage): " + data.error_text()));
    }
    // libarchive lets a wrong stored CRC pass and may end a damaged stream early.
    const bool size_ok = current.size_unknown || size == current.unpacked_size;
    // Data cut off because it grew too long also ends here as bad data.
    if (!decoded || !size_ok) return failed(kRarBadData, Error("the data's size differs from the header's"));
    if (current.crc && *current.crc != crc) return failed(kRarBadData, Error("the data's CRC differs from the header's"));
    if (archive_entry_mtime_is_set(&entry)) {
        // UTIME_OMIT leaves the access time untouched; only the modification time is set.
        const timespec times[2] = {{0, UTIME_OMIT}, {archive_entry_mtime(&entry), archive_entry_mtime_nsec(&entry)}};
        ::futimens(out->fd(), times);  // a time that cannot be set is no reason to fail
    }
    if (auto closed = out->close(); !closed) return failed(kRarCloseFailed, std::move(closed.error()));
    return kRarSuccess;
}

// What libarchive is known not to decode, decided from our header before it is asked.
std::optional<std::string> RarArchive::unsupported() const {
    // Checks run in this order: file copies for both versions, then per-version limits.
    if (current.link == LinkKind::FileCopy) return "RAR 5 file copy entries are not read here";
    if (reader.info().version == RarVersion::Rar4) {
        if (current.solid) return "solid RAR 4 archives are not read here";
        if (current.method != 0 && current.version < 29) {
            // The version carries major and minor in tens and units: 20 gives "RAR 2.0".
            return "RAR " + std::to_string(current.version / 10) + "." + std::to_string(current.version % 10) +
                   " compression is not read here (RAR 2.9 and later is)";
        }
        return std::nullopt;
    }
    if (current.version != 0) {
        return "RAR 5 algorithm version " + std::to_string(current.version) + " (RAR 7) is not read here";
    }
    // 64 << 20 is 67108864 bytes. A 128 MiB dictionary is refused and reported as "128 MiB", the
    // shift dropping any remainder below a MiB.
    constexpr std::uint64_t kMaxDictionary = std::uint64_t(64) << 20;
    if (current.dictionary > kMaxDictionary) {
        return "a dictionary of " + std::to_string(current.dictionary >> 20) + " MiB is not read here (at most 64 MiB)";
    }
    return std::nullopt;
}

// A RAR 4 target is taken as stored and checked against the stored CRC, as
// the RAR tools do; libarchive converts it to the locale's charset, which
// fails for any non-ASCII target under "C", and checks no CRC.
std::optional<std::string> RarArchive::link_target(archive_entry& entry) const {
    if (reader.info().version == RarVersion::Rar4) {
        if (!current.link_target) return std::nullopt;
        const std::string& target = *current.link_target;
        // A target whose CRC differs is treated as absent, which extract_current reports as bad
        // data.
        if (current.crc && *current.crc != libdeflate_crc32(0, target.data(), target.size())) return std::nullopt;
        return target;
    }
    const char* target = archive_entry_symlink_utf8(&entry);
    if (!target) return std::nullopt;
    // RAR 5 targets come from libarchive as UTF-8, repaired by lossy_utf8.
    return lossy_utf8(target);
}

// The code for `done`: success, or `code` with its error kept as the cause.
int RarArchive::outcome(Result<void> done, int code) {
    return done ? kRarSuccess : failed(code, std::move(done.error()));
}

int RarArchive::extract_current(const fs::path& dest) {
    if (current.encrypted) {
        // Encrypted data cannot be decoded here: libarchive would hand back ciphertext.
        CallbackRequest request{CallbackMessage::NeedPassword, VolumeRequest::Notify, {}, {}};
        // No callback or an empty password gives kRarMissingPassword. Any password given still
        // gives kRarBadPassword, since nothing is decrypted here.
        if (ask(request) == -1 || request.password.empty()) return kRarMissingPassword;
        return kRarBadPassword;
    }
    // The file began in a volume before the one opened: its start is not here.
    if (current.split_before) return failed(kRarBadData, Error("the file begins in an earlier volume"));
    const std::string name = reported_name(current.name);
    // Both refusals return kRarCreateFailed without setting a failure cause.
    if (holds_nul(current.name) || !check_contained(name)) return kRarCreateFailed;
    // Folders are made from our header alone; libarchive is never consulted for them.
    if (current.is_dir) return outcome(create_output_folder(dest, name), kRarCreateFailed);
    if (auto why = unsupported()) return failed(kRarUnknownFormat, Error(std::move(*why)));
    // Opened once, from the first volume, and reused for later entries.
    if (!data.is_open() && !data.open(volume_chain())) {
        return failed(kRarOpenFailed, Error("libarchive cannot open the archive: " + data.error_text()));
    }
    // `ordinal` counts the headers rar_read_header returned, not their continuation parts, and
    // seek is given that count.
    archive_entry* entry = data.seek(ordinal);
    if (!entry) return failed(kRarUnknownFormat, Error("libarchive cannot read the entry: " + data.error_text()));
    // libarchive's entry must be the one our header describes.
    const char* hardlink = archive_entry_hardlink_utf8(entry);
    const bool symlink = archive_entry_filetype(entry) == AE_IFLNK && !hardlink;
    // Our header and libarchive must agree on the kind. A header saying Symlink while libarchive
    // reports a regular file is bad data.
    if ((current.link == LinkKind::HardLink) != (hardlink != nullptr) ||
        (current.link == LinkKind::Symlink) != symlink) {
        return failed(kRarBadData, Error("libarchive reads the entry as another kind of item"));
    }
    if (hardlink) return outcome(create_output_hardlink(dest, name, lossy_utf8(hardlink)), kRarCreateFailed);
    if (symlink) {
        const auto target = link_target(*entry);
        if (!target) return failed(kRarBadData, Error("the link's target does not match its CRC"));
        if (auto inside = check_symlink_target(name, *target); !inside) {
            // Marked as a refusal, so callers can tell it from a failure.
            return failed(kRarCreateFailed, std::move(inside.error()), true);
        }
        return outcome(create_output_symlink(dest, name, *target), kRarCreateFailed);
    }
    return write_regular(dest, name, *entry);
}

namespace {

bool later_volume(const VolumeInfo& info, const fs::path& path) {
    if (!info.is_volume) return false;
    if (info.version == RarVersion::Rar5) return info.later_volume;
    // Before RAR 3.0 no volume is marked first: then the name tells.
    return !info.first_volume_mark && first_volume_name(path, info.new_numbering) != path;
}

// Moves `archive` to the first volume of its set when it was opened at a
// later one; false when that first volume is not beside it.
bool open_first_volume(RarArchive& archive, RarOpenArchiveData& data) {
    const VolumeInfo opened = archive.reader.info();
    if (!later_volume(opened, data.arc_name)) return true;
    const fs::path first = first_volume_name(data.arc_name, archive.new_numbering());
    // The first volume must open, be a volume of the same version, and not itself be a later one.
    const bool found = volume_exists(first) && archive.reader.open(first) == OpenStatus::Ok &&
                       archive.reader.info().is_volume && archive.reader.info().version == opened.version &&
                       !later_volume(archive.reader.info(), first);
    if (!found) {
        data.open_cause = data.arc_name.filename().string() + " is a later volume of a set; its first volume, " +
                          first.filename().string() + ", is needed beside it";
        return false;
    }
    archive.first_volume = first;
    archive.current_volume = first;
    return true;
}

}  // namespace

RarHandle rar_open_archive(RarOpenArchiveData& data) {
    RarHandle archive(new RarArchive);
    archive->mode = data.open_mode;
    archive->first_volume = data.arc_name;
    archive->current_volume = data.arc_name;
    data.open_result = open_status_code(archive->reader.open(data.arc_name));
    // Order matters: header encryption is checked on whichever volume is current after the move to
    // the first one.
    if (data.open_result == kRarSuccess && !open_first_volume(*archive, data)) data.open_result = kRarOpenFailed;
    if (data.open_result == kRarSuccess && archive->reader.info().headers_encrypted) {
        data.open_result = kRarMissingPassword;
    }
    // On any failure the handle is destroyed and only `data` carries the result and cause.
    if (data.open_result != kRarSuccess) return nullptr;
    return archive;
}

void rar_set_callback(RarArchive& archive, RarCallback callback) { archive.callback = std::move(callback); }

int rar_read_header(RarArchive& archive, RarHeaderData& header) {
    if (archive.has_current && !archive.processed) {
        // An entry the caller never processed is skipped here, split parts included, so the walk
        // resumes after it.
        if (const int code = rar_process_file(archive, FileOperation::Skip, {}); code != kRarSuccess) return code;
    }
    FileHeader file;
    for (;;) {
        const WalkStatus status = archive.reader.next_file(file);
        if (status == WalkStatus::Damaged) return kRarBadData;
        if (status == WalkStatus::File) break;
        // The end of a volume ends the archive unless its end block announced another volume.
        if (!archive.reader.next_volume_announced()) return kRarEndArchive;
        if (const int code = archive.change_volume(); code != kRarSuccess) return code;
    }
    // The first header keeps ordinal 0, and each later one adds 1.
    if (archive.has_current) ++archive.ordinal;
    archive.current = std::move(file);
    archive.has_current = true;
    archive.processed = false;

    const FileHeader& f = archive.current;
    // Zeroed first, so a name shorter than kWideNameChars ends with zeros in file_name_w.
    header = {};
    for (std::size_t i = 0; i < f.name.size() && i < kWideNameChars; ++i) {
        header.file_name_w[i] = static_cast<wchar_t>(f.name[i]);
    }
    header.flags = (f.split_before ? kHeaderSplitBefore : 0) | (f.split_after ? kHeaderSplitAfter : 0) |
                   (f.encrypted ? kHeaderEncrypted : 0) | (f.solid ? kHeaderSolid : 0) |
                   (f.is_dir ? kHeaderDirectory : 0);
    // 64-bit sizes split into 32-bit halves: 5 GiB gives high 1 and low 1 GiB.
    header.pack_size = static_cast<std::uint32_t>(f.packed_size);
    header.pack_size_high = static_cast<std::uint32_t>(f.packed_size >> 32);
    header.unp_size = static_cast<std::uint32_t>(f.unpacked_size);
    header.unp_size_high = static_cast<std::uint32_t>(f.unpacked_size >> 32);
    header.host_os = f.host_os;
    // A header without a stored CRC reports 0.
    header.file_crc = f.crc.value_or(0);
    header.file_attr = f.attributes;
    return kRarSuccess;
}

int rar_process_file(RarArchive& archive, FileOperation operation, const fs::path& dest_path) {
    // Cleared at each call, so rar_last_failure describes only this call.
    archive.failure = {};
    // Checked before the entry is marked processed, so it stays pending.
    if (operation == FileOperation::Extract && dest_path.empty()) return kRarCreateFailed;
    if (!archive.has_current || archive.processed) return kRarUnknown;
    // Marked before the split parts are read, so a failure there is not retried by the next
    // rar_read_header.
    archive.processed = true;
    if (const int code = archive.finish_split_parts(); code != kRarSuccess) return code;
    if (operation == FileOperation::Skip) return kRarSuccess;
    // In List mode extraction is refused, after the split parts have been consumed.
    if (archive.mode != OpenMode::Extract) return kRarUnknown;
    return archive.extract_current(dest_path);
}

int rar_close_archive(RarHandle archive) {
    // The reset destroys the archive through RarArchiveDeleter; closing never fails.
    archive.reset();
    return kRarSuccess;
}

const RarFailure& rar_last_failure(const RarArchive& archive) { return archive.failure; }

}  // namespace korvan::rar
