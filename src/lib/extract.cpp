/*
 * Extracts any supported archive under dest. The format from detect_format picks the ZIP, 7z or
 * RAR extractor, and every other format goes to the tar extractor along with the detected format.
 * After a successful run it fails if the destination is no longer a folder, but only when that
 * folder existed beforehand or items were counted.
 */
#include <sys/stat.h>

#include "lib/engine.hpp"
#include "lib/rar/rar_archive.hpp"
#include "lib/sevenz/sevenz_archive.hpp"
#include "lib/tar/tar_archive.hpp"
#include "lib/zip/zip_archive.hpp"

namespace korvan {
namespace {

// Returned when every extractor call succeeded but the destination folder is gone afterwards.
constexpr std::string_view kDestinationRemoved = "i/o error: the destination folder was removed while extracting";

// stat follows symbolic links, so a link to a folder counts; a missing path or any stat failure
// counts as not a folder.
bool is_folder(const fs::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

Result<ArchiveFormat> extract_archive(const fs::path& archive, const fs::path& dest, Progress& progress) {
    auto format = detect_format(archive);
    if (!format) return fail(std::move(format.error()));
    const bool dest_existed = is_folder(dest);
    // The count before extraction, since progress may already hold earlier counts; a change means
    // this call finished items.
    const std::size_t counted = progress.load();
    auto done = [&]() -> Result<void> {
        switch (*format) {
            case ArchiveFormat::Zip: return zip::extract_zip_archive(archive, dest, progress);
            case ArchiveFormat::SevenZ: return sevenz::extract_7z(archive, dest, progress);
            case ArchiveFormat::Rar: return rar::extract_rar(archive, dest, progress);
            default: return tar::extract_tar(archive, *format, dest, progress);
        }
    }();
    // Example: dest absent before, an empty archive and no count change skip the folder check, so
    // success is returned with no folder.
    if (!done) return fail(std::move(done.error()));
    // Files written after the destination was removed went nowhere. (An
    // archive without entries may leave a destination that was not there.)
    if ((dest_existed || progress.load() != counted) && !is_folder(dest)) return fail(std::string(kDestinationRemoved));
    return *format;
}

}  // namespace korvan
