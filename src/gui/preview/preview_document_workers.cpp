/*
 * Bodies of the document-thumbnail and archive-listing previews, run on worker threads. Entries of
 * the open archive are first streamed into a fresh work folder by copy_to_request_folder, so each
 * request works on its own file. Listings are formatted from that file or from a path on disk and
 * then cut like a long text. Thumbnails are made by the platform converter into another fresh
 * folder, read back and decoded with stb_image to RGBA.
 */
#include "gui/preview/preview_document_workers.hpp"

#include <stb_image.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

#include "gui/core/entry_files.hpp"
#include "gui/platform/thumbnailer.hpp"
#include "gui/platform/work_folders.hpp"
#include "gui/preview/archive_listing.hpp"
#include "gui/preview/text_cut.hpp"
#include "lib/common/utf8.hpp"
#include "lib/engine.hpp"

namespace korvan {
namespace {

std::string system_error() { return std::strerror(errno); }

// The last component of `path` when it is a normal name, else "".
std::string base_name(const fs::path& path) {
    const fs::path name = path.filename();
    // An empty name, "." or ".." yields "", which callers treat as having no usable name.
    if (name.empty() || name == "." || name == "..") return {};
    return lossy_utf8(name.native());
}

// A listing as long as an archive of a million root files would hand the
// panel tens of megabytes; it is cut like any long text preview.
std::string cut_listing(const std::string& text) {
    // The source length passed is the smaller of the text's size and kPreviewTextSource, so a
    // short listing is passed whole.
    return preview_text_content(text, std::min<std::uint64_t>(text.size(), kPreviewTextSource));
}

struct EntryCopy {
    fs::path path;
    std::uint64_t size = 0;
};

// Streams entry `index` into a new file (mode 0600) named after the entry, in
// a folder of its own under the work folder `kind`, so two requests never see
// each other's files.
Result<EntryCopy> copy_to_request_folder(platform::Platform& os, const char* kind, const ListedArchive& archive,
                                         std::size_t index, const std::string& name) {
    auto base = os.work_base();
    // A failed work_base carries its error into `folder`, so one check reports both failures under
    // "Cannot create temp dir".
    auto folder = base ? platform::fresh_work_folder(*base, kind) : Result<fs::path>(fail(std::move(base.error())));
    if (!folder) return fail("Cannot create temp dir: " + folder.error().message());
    std::string file_name = base_name(fs::path(name));
    // A name with no normal last component, such as "docs/" or "..", is stored as "entry".
    if (file_name.empty()) file_name = "entry";
    if (auto failed = write_entry_file(archive, index, *folder, file_name, 0600)) {
        // The failing step picks the prefix: reading the entry gives "Extract failed", anything
        // else "Write temp failed".
        const char* context = failed->step == EntryFileStep::Read ? "Extract failed: " : "Write temp failed: ";
        return fail(context + failed->message);
    }
    EntryCopy copy{*folder / file_name};
    std::error_code ec;
    copy.size = fs::file_size(copy.path, ec);
    return copy;
}

Result<std::vector<std::uint8_t>> read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return fail(system_error());
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Only bad() marks a failure: reaching the end of the file sets eofbit and failbit, which is
    // normal here.
    if (in.bad()) return fail(system_error());
    return bytes;
}

// Only the thumbnail this request's converter wrote is taken: the folder is
// the request's own.
ImagePreviewResult thumbnail_of(platform::Platform& os, const fs::path& file, std::size_t index,
                                const std::string& name) {
    auto base = os.work_base();
    auto folder = base ? platform::fresh_work_folder(*base, "korvan_preview") : Result<fs::path>(fail(std::move(base.error())));
    if (!folder) return std::unexpected("Cannot create preview dir: " + folder.error().message());
    auto made = platform::make_thumbnail(os, file, *folder);
    if (!made) return std::unexpected("qlmanage failed: " + made.error().message());
    // A nonzero exit status turns the converter's standard error output into the message.
    if (made->exit_status != 0) return std::unexpected("qlmanage error: " + lossy_utf8(made->err));
    // The thumbnail is expected as the file's own name plus ".png", e.g. "report.pdf" gives
    // "report.pdf.png".
    const fs::path png = *folder / (base_name(file) + ".png");
    std::error_code ec;
    // symlink_status does not follow links, so only a regular file at that name is accepted.
    if (!fs::is_regular_file(fs::symlink_status(png, ec))) return std::unexpected("Quick Look generated no thumbnail");
    auto bytes = read_file(png);
    if (!bytes) return std::unexpected("Read PNG: " + bytes.error().message());
    int width = 0, height = 0, channels = 0;
    // Asking for 4 channels makes stb_image convert any PNG to RGBA, so the buffer holds width *
    // height * 4 bytes; `channels` keeps the file's own count.
    stbi_uc* pixels = stbi_load_from_memory(bytes->data(), static_cast<int>(bytes->size()), &width, &height,
                                            &channels, 4);
    if (pixels == nullptr) return std::unexpected(std::string("Decode PNG: ") + stbi_failure_reason());
    ImagePreviewData image;
    image.rgba.assign(pixels, pixels + std::size_t(width) * std::size_t(height) * 4);
    stbi_image_free(pixels);
    image.width = static_cast<std::uint32_t>(width);
    image.height = static_cast<std::uint32_t>(height);
    image.entry_index = index;
    image.name = name;
    return image;
}

}  // namespace

TextPreviewResult fs_archive_listing_worker(const fs::path& path, const std::string& name) {
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(path, ec);
    // When the size cannot be read, the listing is given 0 as the archive's size.
    return TextPreviewData{cut_listing(format_archive_listing(path, base_name(path), ec ? 0 : size)), kNoEntryIndex,
                           name};
}

TextPreviewResult archive_listing_preview_worker(const ListedArchive& archive, std::size_t index, const std::string& name,
                                                 platform::Platform& os) {
    auto copy = copy_to_request_folder(os, "korvan_preview", archive, index, name);
    if (!copy) return std::unexpected(copy.error().message());
    // The listing reads the copy on disk but is titled with the entry's base name and tagged with
    // its index.
    return TextPreviewData{cut_listing(format_archive_listing(copy->path, base_name(name), copy->size)), index, name};
}

ImagePreviewResult fs_qlook_preview_worker(const fs::path& path, const std::string& name, platform::Platform& os) {
    return thumbnail_of(os, path, kNoEntryIndex, name);
}

ImagePreviewResult qlook_preview_worker(const ListedArchive& archive, std::size_t index, const std::string& name,
                                        platform::Platform& os) {
    auto copy = copy_to_request_folder(os, "korvan_view", archive, index, name);
    if (!copy) return std::unexpected(copy.error().message());
    return thumbnail_of(os, copy->path, index, name);
}

}  // namespace korvan
