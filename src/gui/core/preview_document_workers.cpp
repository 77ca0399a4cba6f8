/*
 * Each of the four preview workers ignores its inputs and returns the same unexpected value, the
 * error text "Preview not supported". None of them reads a file or calls the platform layer.
 */
#include "gui/core/preview_document_workers.hpp"

namespace korvan {
namespace {

constexpr const char* kNotSupported = "Preview not supported";

}  // namespace

TextPreviewResult fs_archive_listing_worker(const fs::path&, const std::string&) {
    return std::unexpected(std::string(kNotSupported));
}

TextPreviewResult archive_listing_preview_worker(const fs::path&, std::size_t, const std::string&) {
    return std::unexpected(std::string(kNotSupported));
}

ImagePreviewResult fs_qlook_preview_worker(const fs::path&, const std::string&, platform::Platform&) {
    return std::unexpected(std::string(kNotSupported));
}

ImagePreviewResult qlook_preview_worker(const fs::path&, std::size_t, const std::string&, platform::Platform&) {
    return std::unexpected(std::string(kNotSupported));
}

}  // namespace korvan
