#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <map>
#include <optional>
#include <set>

#include "lib/common/regular_file.hpp"
#include "lib/common/safe_path.hpp"
#include "lib/compress/compress_internal.hpp"
#include "lib/engine.hpp"
#include "lib/common/byte_sink.hpp"
#include "lib/common/map_guard.hpp"
#include "lib/zip/overlap_check.hpp"
#include "lib/common/temp_output.hpp"
#include "lib/zip/zip_reader.hpp"
#include "lib/zip/zip_writer.hpp"

namespace korvan {
namespace {

struct SortedOps {
    std::set<std::size_t> deletes;
    std::map<std::size_t, std::string> renames;  // a later rename of an index replaces an earlier one
    std::vector<ZipEditAdd> adds;
};

SortedOps sort_ops(const std::vector<ZipEditOp>& ops) {
    SortedOps sorted;
    for (const auto& op : ops) {
        if (const auto* del = std::get_if<ZipEditDelete>(&op)) {
            sorted.deletes.insert(del->index);
        } else if (const auto* rename = std::get_if<ZipEditRename>(&op)) {
            sorted.renames[rename->index] = rename->new_name;
        } else {
            sorted.adds.push_back(std::get<ZipEditAdd>(op));
        }
    }
    return sorted;
}

zip::EntryOptions addition_options(const CompressOptions& options) {
    zip::EntryOptions entry;
    entry.method = zip_method(options.method);
    entry.level = options.level;
    if (options.encrypts()) {
        entry.encryption = options.encryption;
        entry.password = *options.password;
    }
    return entry;
}

// A new name is held to the rules extraction applies, and a file's may not
// end in "/": an entry that could not be extracted is never written.
Result<void> check_renames(const zip::CentralDirectory& directory, const SortedOps& ops) {
    for (const auto& [index, name] : ops.renames) {
        if (index >= directory.records.size() || ops.deletes.contains(index)) continue;
        const bool is_dir = directory.records[index].is_dir();
        if (name.empty() || (!is_dir && name.ends_with('/'))) return fail("잘못된 엔트리 이름: " + name);
        if (auto ok = check_entry_name(name, is_dir); !ok) return ok;
    }
    return {};
}

// The file an edit replaces: an archive opened through a symbolic link is
// the link's target, so the link stays and leads to the edited archive. The
// edit is refused, with the system's error, when the user may not write that
// file: replacing it needs only the folder's permission, which would let an
// edit rewrite a read-only archive or another user's.
// Only the links are followed, not the folders on the way: those need not be
// readable.
Result<fs::path> writable_target(const fs::path& archive) {
    constexpr int kMostLinks = 40;
    fs::path target = archive;
    std::error_code ec;
    for (int followed = 0; fs::is_symlink(target, ec); ++followed) {
        if (followed == kMostLinks) return fail_errno(ELOOP);
        const fs::path to = fs::read_symlink(target, ec);
        if (ec) return fail(Error(ec.message()));
        target = to.is_absolute() ? to : target.parent_path() / to;
    }
    if (::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) return fail_errno(errno);
    return target;
}

Result<void> add_file(zip::ZipWriter& writer, const ZipEditAdd& add, zip::EntryOptions options) {
    auto opened = open_regular_file(add.source);
    if (!opened) return fail(naming_path(std::move(opened.error()), add.source));
    const int fd = *opened;
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0) return fail_errno(errno);
    options.large_file = zip::needs_large_file(static_cast<std::uint64_t>(st.st_size));
    if (auto r = writer.start_entry(add.name, options); !r) return r;
    if (auto r = stream_file(fd, writer); !r) return fail(naming_path(std::move(r.error()), add.source));
    if (auto same = check_unchanged(add.source, stamp_of(st)); !same) return same;
    return writer.finish_entry();
}

// The bytes in front of the first entry (a self-extracting or script
// header), up to the first local header, or to the directory when there is
// no entry. An edit keeps them and the comment as they were; the new
// offsets count them, so the result reads without any shift. A deleted
// entry whose header does not check out leaves the stub's end unknown.
Result<std::uint64_t> stub_size(zip::Bytes archive, const zip::CentralDirectory& directory, const SortedOps& ops) {
    std::uint64_t end = directory.directory_offset;
    std::optional<std::size_t> first;
    for (std::size_t i = 0; i < directory.records.size(); ++i) {
        if (directory.records[i].local_header_offset < end) {
            end = directory.records[i].local_header_offset;
            first = i;
        }
    }
    if (first && ops.deletes.contains(*first) && !zip::local_data_offset(archive, directory.records[*first])) {
        return fail(Error("its first entry's local header is damaged")
                        .wrap("the bytes before the first entry cannot be kept"));
    }
    return end;
}

// What the edit reads of the archive before writing: its directory, checked,
// and the stub in front of it.
struct ReadArchive {
    zip::CentralDirectory directory;
    std::uint64_t stub = 0;
};

Result<ReadArchive> read_archive(zip::Bytes bytes, const SortedOps& ops) {
    auto directory = zip::read_central_directory(bytes);
    if (!directory) return fail(std::move(directory.error()).wrap("ZIP 파일 파싱 실패"));
    if (auto apart = zip::check_no_overlap(bytes, *directory); !apart) {
        return fail(std::move(apart.error()).wrap("ZIP 파일 파싱 실패"));
    }
    if (auto named = check_renames(*directory, ops); !named) return fail(std::move(named.error()));
    auto stub = stub_size(bytes, *directory, ops);
    if (!stub) return fail(std::move(stub.error()));
    return ReadArchive{std::move(*directory), *stub};
}

// Kept entries, raw and in their order, under their new names where renamed.
Result<void> copy_kept(zip::ZipWriter& writer, zip::Bytes archive, const zip::CentralDirectory& directory,
                       const SortedOps& ops, Progress& progress) {
    for (std::size_t i = 0; i < directory.records.size(); ++i) {
        if (ops.deletes.contains(i)) continue;
        const auto& record = directory.records[i];
        if (auto data = zip::entry_data(archive, record); !data) return fail("엔트리 읽기 실패");
        std::optional<std::string_view> new_name;
        if (auto it = ops.renames.find(i); it != ops.renames.end()) new_name = it->second;
        if (auto r = writer.copy_raw(archive, record, new_name); !r) return r;
        progress += 1;
    }
    return {};
}

}  // namespace

Result<void> check_editable(const fs::path& archive) {
    auto format = detect_format(archive);
    if (!format || *format == ArchiveFormat::Zip) return {};
    return fail("Edit not supported for " + std::string(format_name(*format)) + " format: only ZIP archives are edited");
}

Result<ZipEditResult> apply_zip_edits(const fs::path& archive, const std::vector<ZipEditOp>& ops,
                                      const CompressOptions& options, Progress& progress) {
    const auto start = std::chrono::steady_clock::now();
    if (auto zip = check_editable(archive); !zip) return fail(std::move(zip.error()));
    auto map = zip::mmap_zip(archive);
    if (!map) return fail(std::move(map.error()));
    const zip::Bytes bytes = map->bytes();
    const SortedOps sorted = sort_ops(ops);
    // The archive may shrink under its map while it is read.
    Result<ReadArchive> read;
    if (!guarded([&] { read = read_archive(bytes, sorted); })) return archive_changed();
    if (!read) return fail(std::move(read.error()));
    const zip::CentralDirectory& directory = read->directory;
    auto target = writable_target(archive);
    if (!target) return fail(std::move(target.error()));

    auto temp = TempOutput::create(*target);
    if (!temp) return fail(std::move(temp.error()).wrap("임시 파일 생성 실패"));
    FileSink sink(temp->fd());
    zip::ZipWriter writer(sink);
    Result<void> kept;
    if (!guarded([&] {
            kept = writer.write_stub(bytes.first(static_cast<std::size_t>(read->stub)));
            if (kept) kept = writer.set_comment(directory.comment);
            if (kept) kept = copy_kept(writer, bytes, directory, sorted, progress);
        })) {
        return archive_changed();
    }
    if (!kept) return fail(std::move(kept.error()));
    const zip::EntryOptions addition = addition_options(options);
    for (const auto& add : sorted.adds) {
        if (auto r = add_file(writer, add, addition); !r) return fail(std::move(r.error()));
        progress += 1;
    }
    if (auto r = writer.finish(); !r) return fail(std::move(r.error()));
    if (auto r = sink.flush(); !r) return fail(std::move(r.error()));
    if (auto r = temp->flush_and_close(); !r) return fail(std::move(r.error()));
    *map = ReadMap();
    if (auto r = temp->replace_target(); !r) return fail(std::move(r.error()).wrap("원자적 파일 교체 실패"));

    const std::size_t count = directory.records.size();
    const auto deleted = static_cast<std::size_t>(
        std::count_if(sorted.deletes.begin(), sorted.deletes.end(), [&](std::size_t i) { return i < count; }));
    ZipEditResult result;
    result.original_count = count;
    result.final_count = count - deleted + sorted.adds.size();
    result.elapsed_secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return result;
}

}  // namespace korvan
