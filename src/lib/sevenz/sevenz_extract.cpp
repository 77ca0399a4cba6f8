// 7z extraction: libarchive decodes, our header reader supplies each file's
// CRC (libarchive checks none), and our output rules place the files.
#include <archive.h>
#include <archive_entry.h>
#include <libdeflate.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include "lib/common/names.hpp"
#include "lib/common/regular_file.hpp"
#include "lib/common/safe_path.hpp"
#include "lib/sevenz/sevenz_archive.hpp"
#include "lib/sevenz/sevenz_header.hpp"
#include "lib/sevenz/sevenz_methods.hpp"
#include "lib/sevenz/sevenz_output.hpp"
#include "lib/sevenz/sevenz_try.hpp"

namespace korvan::sevenz {

namespace {

constexpr const char* kExtractFailed = "7z 해제 실패";

struct ArchiveReader {
    archive* handle = archive_read_new();
    int fd = -1;  // the archive, opened by us: libarchive's own open would wait on a pipe
    ArchiveReader() = default;
    ArchiveReader(const ArchiveReader&) = delete;
    ArchiveReader& operator=(const ArchiveReader&) = delete;
    ~ArchiveReader() {
        archive_read_free(handle);
        if (fd >= 0) ::close(fd);
    }

    Error error() const {
        const char* text = archive_error_string(handle);
        return Error(text != nullptr ? text : "libarchive failed without a message");
    }
};

void set_times(int fd, archive_entry* entry) {
    timespec times[2] = {{0, UTIME_OMIT}, {0, UTIME_OMIT}};
    if (archive_entry_atime_is_set(entry)) times[0] = {archive_entry_atime(entry), archive_entry_atime_nsec(entry)};
    if (archive_entry_mtime_is_set(entry)) times[1] = {archive_entry_mtime(entry), archive_entry_mtime_nsec(entry)};
    (void)::futimens(fd, times);  // times are a courtesy; the data is what matters
}

struct Written {
    std::uint64_t size = 0;
    std::uint32_t crc32 = 0;
};

// Decodes the entry's data into `fd` through the 8 KiB buffer; a decoding
// error names the folder's methods.
Result<Written> write_data(const ArchiveReader& reader, OutputFile& file, const Folder* folder) {
    BufferedWriter writer(file);
    Written written;
    for (;;) {
        auto space = writer.space();
        const la_ssize_t got = archive_read_data(reader.handle, space.data(), space.size());
        if (got < 0) {
            Error error = reader.error();
            return fail(folder ? std::move(error).wrap("decoding " + folder_methods(*folder)) : std::move(error));
        }
        if (got == 0) break;
        const auto n = static_cast<std::size_t>(got);
        written.size += n;
        written.crc32 = libdeflate_crc32(written.crc32, space.data(), n);
        SEVENZ_CHECK(writer.commit(n));
    }
    SEVENZ_CHECK(writer.flush());
    return written;
}

// A symbolic link entry is written as a regular file holding its target.
Result<Written> write_link_text(OutputFile& file, const char* target) {
    BufferedWriter writer(file);
    const std::string_view text = target != nullptr ? target : "";
    Written written{text.size(), libdeflate_crc32(0, text.data(), text.size())};
    for (std::size_t done = 0; done < text.size();) {
        auto space = writer.space();
        const std::size_t n = std::min(space.size(), text.size() - done);
        std::copy_n(text.data() + done, n, space.data());
        SEVENZ_CHECK(writer.commit(n));
        done += n;
    }
    SEVENZ_CHECK(writer.flush());
    return written;
}

Result<void> verify(const Written& written, const FileRecord& record) {
    if (!record.has_stream) return {};
    if (written.size != record.size) return fail("size mismatch");
    if (record.crc32 && written.crc32 != *record.crc32) return fail("CRC mismatch");
    return {};
}

Result<void> extract_file(const ArchiveReader& reader, archive_entry* entry, const FileRecord& record,
                          const Folder* folder, FolderWalk& walk, std::string_view name) {
    SEVENZ_TRY(file, create_file(walk, name));
    Written written;
    if (archive_entry_filetype(entry) == AE_IFLNK) {
        SEVENZ_TRY(link, write_link_text(file, archive_entry_symlink_utf8(entry)));
        written = link;
    } else if (!archive_entry_size_is_set(entry) || archive_entry_size(entry) != 0) {
        SEVENZ_TRY(data, write_data(reader, file, folder));
        written = data;
    }
    SEVENZ_CHECK(verify(written, record));
    set_times(file.fd(), entry);
    return file.close();
}

// libarchive's error, with what our header reader knows it takes for damage.
Error reader_error(const ArchiveReader& reader, const HeaderContents& contents) {
    Error error = reader.error();
    if (!contents.archive_properties) return error;
    return std::move(error).wrap("the header holds archive properties, which libarchive's 7z reader does not take");
}

// Checks an entry before libarchive is asked for it: its name, and the
// methods of its data when libarchive is known not to decode them.
Result<void> check_entry(const FileRecord& record, const Folder* folder) {
    SEVENZ_CHECK(check_unrooted_entry_name(to_nfc(record.name), record.is_dir));  // NFC keeps "/" and "..": same verdict
    if (!folder) return {};
    if (auto why = undecodable(*folder)) return fail(Error(*why).wrap(to_nfc(record.name)).wrap(kExtractFailed));
    return {};
}

// Walks libarchive's entries beside our records; the containment error goes out as it is.
Result<void> extract_entries(const std::filesystem::path& archive, const Destination& dest) {
    auto contents = read_header_contents(archive);
    if (!contents) return fail(std::move(contents.error()).wrap(kExtractFailed));
    const std::vector<FileRecord>& records = contents->records;
    FolderWalk walk(dest);
    ArchiveReader reader;
    archive_read_support_format_7zip(reader.handle);
    auto fd = open_regular_file(archive);
    if (!fd) return fail(std::move(fd.error()).wrap(kExtractFailed));
    reader.fd = *fd;
    if (archive_read_open_fd(reader.handle, reader.fd, 64 * 1024) != ARCHIVE_OK) {
        return fail(reader_error(reader, *contents).wrap(kExtractFailed));
    }
    for (std::size_t index = 0;; ++index) {
        // libarchive converts names to the process locale and may lose them; ours are exact.
        const FileRecord* record = index < records.size() ? &records[index] : nullptr;
        const Folder* folder = record && record->has_stream && record->folder < contents->folders.size()
                                   ? &contents->folders[record->folder]
                                   : nullptr;
        if (record) SEVENZ_CHECK(check_entry(*record, folder));
        archive_entry* entry = nullptr;
        const int status = archive_read_next_header(reader.handle, &entry);
        if (status == ARCHIVE_EOF) {
            if (record) return fail(Error("fewer entries than file records").wrap(kExtractFailed));
            return {};
        }
        if (status < ARCHIVE_WARN) return fail(reader_error(reader, *contents).wrap(kExtractFailed));
        if (!record) return fail(Error("more entries than file records").wrap(kExtractFailed));
        const std::string_view name = without_root(record->name);
        auto done = record->is_dir ? make_folder(walk, name) : extract_file(reader, entry, *record, folder, walk, name);
        if (!done) return fail(std::move(done.error()).wrap(to_nfc(record->name)).wrap(kExtractFailed));
    }
}

}  // namespace

Result<void> extract_7z(const std::filesystem::path& archive, const std::filesystem::path& dest, Progress& progress) {
    SEVENZ_CHECK(create_folders(dest));
    auto root = Destination::open(dest);
    if (!root) return fail(std::move(root.error()).wrap(kExtractFailed));
    SEVENZ_CHECK(extract_entries(archive, *root));
    progress.store(count_regular_files(dest));
    return {};
}

}  // namespace korvan::sevenz
