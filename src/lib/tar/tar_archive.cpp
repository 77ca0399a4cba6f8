/*
 * Lists or extracts a tar archive of any supported compression by opening a decompressing reader
 * for `format` and walking its entries with TarWalk. Each next() yields an error, an empty value
 * at the end, or an entry whose data must be consumed before the following call: listing skips it,
 * and extraction passes the walk to TarUnpacker. Both end with finish() on the walk.
 */
#include "lib/tar/tar_archive.hpp"

#include "lib/common/names.hpp"
#include "lib/common/safe_path.hpp"
#include "lib/common/utf8.hpp"
#include "lib/tar/tar_stream.hpp"
#include "lib/tar/tar_unpack.hpp"
#include "lib/tar/tar_walk.hpp"

namespace korvan::tar {
namespace {

Result<std::unique_ptr<TarWalk>> open_walk(const std::filesystem::path& archive, ArchiveFormat format) {
    auto stream = open_tar_reader(archive, format);
    if (!stream) return fail(std::move(stream.error()));
    return TarWalk::open(std::move(*stream));
}

}  // namespace

Result<ArchiveListing> list_tar(const std::filesystem::path& archive, ArchiveFormat format) {
    auto walk = open_walk(archive, format);
    if (!walk) return fail(std::move(walk.error()));
    ArchiveListing listing{format};
    for (;;) {
        auto next = (*walk)->next();
        if (!next) return fail(std::move(next.error()));
        if (!*next) break;
        const TarEntry& entry = **next;
        EntryInfo info;
        info.size = entry.size;
        info.is_dir = entry.is_dir;
        // Entries are numbered by their position in the listing.
        info.index = static_cast<std::uint32_t>(listing.entries.size());
        // Raw names are turned into UTF-8 lossily and then into NFC.
        listing.add(info, to_nfc(lossy_utf8(entry.raw_path)));
        if (auto skipped = (*walk)->skip_data(); !skipped) return fail(std::move(skipped.error()));
    }
    if (auto finished = (*walk)->finish(); !finished) return fail(std::move(finished.error()));
    return listing;
}

Result<void> extract_tar(const std::filesystem::path& archive, ArchiveFormat format,
                         const std::filesystem::path& dest, Progress& progress) {
    // The destination folders are created before the archive is opened.
    if (auto made = create_folders(dest); !made) return made;
    auto walk = open_walk(archive, format);
    if (!walk) return fail(std::move(walk.error()));
    auto unpacker = TarUnpacker::open(dest);
    if (!unpacker) return fail(std::move(unpacker.error()));
    for (;;) {
        auto next = (*walk)->next();
        if (!next) return fail(std::move(next.error()));
        if (!*next) break;
        const TarEntry& entry = **next;
        // An entry whose path fails the containment check stops the whole extraction before any of
        // it is written.
        if (auto contained = check_contained_unrooted(lossy_utf8(entry.raw_path)); !contained) return contained;
        if (auto written = (*unpacker)->unpack(**walk, entry); !written) return written;
        progress.fetch_add(1, std::memory_order_relaxed);
    }
    // The walk is finished before the unpacker, and the unpacker's result is returned.
    if (auto finished = (*walk)->finish(); !finished) return finished;
    return (*unpacker)->finish();
}

}  // namespace korvan::tar
