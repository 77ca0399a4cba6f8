/*
 * Decides how to make a document thumbnail from the file's first bytes, not its name. A PDF is
 * rendered by pdftoppm through the Platform. A ZIP-based document has its stored preview picture
 * extracted. Anything else is refused. Every outcome, including a refusal made without starting
 * any program, is reported as a ProcessOutput with an exit status and error text. Only a failure
 * of run_and_wait itself reaches the caller as an error Result.
 */
#include "gui/platform/thumbnailer.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <string_view>

#include "gui/core/entry_files.hpp"
#include "lib/engine.hpp"

namespace korvan::platform {
namespace {

enum class DocumentKind { Pdf, ZipContainer, Other };

// Where the document formats built on ZIP keep their first-page picture:
// Office Open XML, OpenDocument, HWPX and the iWork formats.
constexpr std::array<std::string_view, 9> kStoredThumbnails{
    "docProps/thumbnail.jpeg", "docProps/thumbnail.jpg", "docProps/thumbnail.png",
    "Thumbnails/thumbnail.png", "Preview/PrvImage.png",  "preview.jpg",
    "QuickLook/Thumbnail.jpg",  "QuickLook/Thumbnail.png", "preview-web.jpg"};

// Exit status 1 with the reason as standard error, so a refusal made here looks to the caller like
// a converter that failed.
ProcessOutput failure(std::string why) { return {.exit_status = 1, .err = std::move(why)}; }

// Only a regular file is read: a named pipe would wait for a writer.
Result<DocumentKind> kind_of(const fs::path& file) {
    // O_NONBLOCK lets open return at once on a FIFO with no writer; the fstat check below then
    // rejects it.
    const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return fail_errno(errno);
    struct stat info {};
    // Five bytes hold the longest signature tested, "%PDF-".
    std::array<char, 5> head{};
    const bool regular = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    // A read error gives n = -1 and a short file gives fewer than five; the view below is clamped
    // so it covers only bytes really read.
    const ssize_t n = regular ? ::read(fd, head.data(), head.size()) : 0;
    ::close(fd);
    // The descriptor is already closed here, so no return path leaves it open.
    if (!regular) return fail("not a regular file");
    const std::string_view bytes(head.data(), n > 0 ? static_cast<std::size_t>(n) : 0);
    if (bytes.starts_with("%PDF-")) return DocumentKind::Pdf;
    // A ZIP local-file-header signature; an empty ZIP starts with a different record and so falls
    // to Other.
    if (bytes.starts_with(std::string_view("PK\3\4", 4))) return DocumentKind::ZipContainer;
    return DocumentKind::Other;
}

// Renders only page 1, scaled so its longer side is kThumbnailSide pixels; make_thumbnail passes
// out_dir/name as the root, so the output is out_dir/name.png.
Result<ProcessOutput> render_pdf_page(Platform& platform, const fs::path& file, const fs::path& target_root,
                                      std::chrono::milliseconds bound) {
    // -singlefile names the page "{root}.png".
    auto out = platform.run_and_wait({"pdftoppm", "-png", "-singlefile", "-f", "1", "-l", "1", "-scale-to",
                                      std::to_string(kThumbnailSide), file.native(), target_root.native()},
                                     bound);
    if (!out) return out;
    // Replaces the child's error text with a time-out reason. A bound of 10 000 ms shows as "10
    // s"; a bound under one second shows as "0 s" because of integer division.
    if (out->timed_out) out->err = "the converter did not finish within " + std::to_string(bound.count() / 1000) + " s";
    return out;
}

// Takes the first file entry, in listing order, whose in-container path matches one of
// kStoredThumbnails exactly and case-sensitively. Folder entries are skipped.
ProcessOutput copy_stored_thumbnail(const fs::path& file, const fs::path& target) {
    auto listing = list_entries(file);
    if (!listing) return failure("not a readable document: " + listing.error().message());
    const auto& entries = listing->entries;
    const auto stored = std::ranges::find_if(entries, [](const EntryInfo& e) {
        return !e.is_dir && std::ranges::find(kStoredThumbnails, e.name) != kStoredThumbnails.end();
    });
    if (stored == entries.end()) return failure("the document stores no thumbnail");
    // write_entry_file gives a value only on failure; the entry is written into target's folder
    // under target's file name with mode 0600.
    if (auto failed = write_entry_file(file, stored->index, target.parent_path(), target.filename().native(), 0600)) {
        return failure(failed->message);
    }
    return {.exit_status = 0};
}

}  // namespace

Result<ProcessOutput> make_thumbnail(Platform& platform, const fs::path& file, const fs::path& out_dir,
                                     std::chrono::milliseconds bound) {
    // A path with no final name cannot give an output name, for example one ending in a slash, "."
    // or "..". Such a path is refused before the file is opened.
    const fs::path name = file.filename();
    if (name.empty() || name == "." || name == "..") return failure("no file name");
    auto kind = kind_of(file);
    if (!kind) return failure(kind.error().message());
    switch (*kind) {
        case DocumentKind::Pdf:
            return render_pdf_page(platform, file, out_dir / name, bound);
        case DocumentKind::ZipContainer:
            // This branch adds ".png" itself, whereas pdftoppm adds it in the PDF branch, so both
            // end as out_dir/<name>.png.
            return copy_stored_thumbnail(file, out_dir / (name.native() + ".png"));
        case DocumentKind::Other:
            break;
    }
    return failure("no thumbnail can be made for this kind of file");
}

}  // namespace korvan::platform
