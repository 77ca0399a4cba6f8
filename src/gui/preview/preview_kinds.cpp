/*
 * Chooses the preview route for an item from its name, whether it is a folder and its size, for
 * both dispatchers. Names are compared by their lowercased last extension. Above kPreviewSizeLimit
 * only text kinds pass and everything else is TooLarge; below it archives, images, documents and
 * text are told apart in that order.
 */
#include "gui/preview/preview_kinds.hpp"

#include <algorithm>

#include "gui/core/archive_view.hpp"

namespace korvan {
namespace {

constexpr std::size_t kMaxExtensionBytes = 10;

// Only ASCII A to Z change, so bytes of multibyte UTF-8 names pass through untouched.
char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c; }

template <std::size_t N>
bool member(const std::array<std::string_view, N>& set, std::string_view ext) {
    return std::find(set.begin(), set.end(), ext) != set.end();
}

// The routes both dispatchers share for items within the size limit.
PreviewRoute small_item_route(std::string_view name, const std::string& ext) {
    // Archives are tested first and against the whole name, so an archive name wins over any image
    // or document extension.
    if (is_archive_ext(name)) return PreviewRoute::ArchiveListing;
    if (member(IMAGE_EXTENSIONS, ext)) return PreviewRoute::Image;
    if (member(QUICK_LOOK_EXTENSIONS, ext)) return PreviewRoute::QuickLook;
    return PreviewRoute::Text;
}

}  // namespace

std::string preview_extension(std::string_view name) {
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos) return {};
    const std::string_view ext = name.substr(dot + 1);
    // No dot, an empty extension, one over 10 bytes or one with a space gives "", e.g.
    // "notes.final draft" has no extension and "a.tar.gz" gives "gz".
    if (ext.empty() || ext.size() > kMaxExtensionBytes || ext.find(' ') != std::string_view::npos) return {};
    std::string lower(ext);
    std::transform(lower.begin(), lower.end(), lower.begin(), ascii_lower);
    return lower;
}

PreviewRoute route_fs_preview(std::string_view name, bool is_dir, std::uint64_t size) {
    if (is_dir) return PreviewRoute::FolderSummary;
    const std::string ext = preview_extension(name);
    if (size > kPreviewSizeLimit) return member(TEXT_EXTENSIONS, ext) ? PreviewRoute::Text : PreviewRoute::TooLarge;
    return small_item_route(name, ext);
}

PreviewRoute route_entry_preview(std::string_view path, std::uint64_t size) {
    const auto slash = path.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const std::string ext = preview_extension(name);
    // Large entries may also match LARGE_TEXT_SUFFIXES against the whole lowercased path, so a
    // suffix can span more than the last extension.
    if (size > kPreviewSizeLimit) {
        std::string lower(path);
        std::transform(lower.begin(), lower.end(), lower.begin(), ascii_lower);
        const bool text_suffix = std::any_of(LARGE_TEXT_SUFFIXES.begin(), LARGE_TEXT_SUFFIXES.end(),
                                             [&](std::string_view suffix) { return lower.ends_with(suffix); });
        return text_suffix || member(TEXT_EXTENSIONS, ext) ? PreviewRoute::Text : PreviewRoute::TooLarge;
    }
    // Parquet is reported only for entries, and only when the name is not also an archive name.
    if (!is_archive_ext(name) && ext == "parquet") return PreviewRoute::Parquet;
    return small_item_route(name, ext);
}

}  // namespace korvan
