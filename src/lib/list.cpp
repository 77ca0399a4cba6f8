/*
 * Lists any supported archive by its format from detect_format: ZIP through
 * parse_central_directory, 7z and RAR through their listers, and every other format through
 * list_tar with that format.
 */
#include "lib/engine.hpp"
#include "lib/rar/rar_archive.hpp"
#include "lib/sevenz/sevenz_archive.hpp"
#include "lib/tar/tar_archive.hpp"

namespace korvan {

Result<ArchiveListing> list_entries(const fs::path& path) {
    auto format = detect_format(path);
    if (!format) return fail(std::move(format.error()));
    switch (*format) {
        case ArchiveFormat::Zip: return parse_central_directory(path);
        case ArchiveFormat::SevenZ: return sevenz::list_7z(path);
        case ArchiveFormat::Rar: return rar::list_rar(path);
        default: return tar::list_tar(path, *format);
    }
}

}  // namespace korvan
