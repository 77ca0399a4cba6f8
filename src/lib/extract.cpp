#include "lib/engine.hpp"
#include "lib/rar/rar_archive.hpp"
#include "lib/sevenz/sevenz_archive.hpp"
#include "lib/tar/tar_archive.hpp"
#include "lib/zip/zip_archive.hpp"

namespace korvan {

Result<ArchiveFormat> extract_archive(const fs::path& archive, const fs::path& dest, Progress& progress) {
    auto format = detect_format(archive);
    if (!format) return fail(std::move(format.error()));
    auto done = [&]() -> Result<void> {
        switch (*format) {
            case ArchiveFormat::Zip: return zip::extract_zip_archive(archive, dest, progress);
            case ArchiveFormat::SevenZ: return sevenz::extract_7z(archive, dest, progress);
            case ArchiveFormat::Rar: return rar::extract_rar(archive, dest, progress);
            default: return tar::extract_tar(archive, *format, dest, progress);
        }
    }();
    if (!done) return fail(std::move(done.error()));
    return *format;
}

}  // namespace korvan
