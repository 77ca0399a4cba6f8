/*
 * Makes and checks the per-user base folder under the temporary root, creates uniquely named
 * folders inside the named work folders, and removes those work folders. The other two functions
 * take the base that private_work_base returns.
 */
#include "gui/platform/work_folders.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <system_error>

namespace korvan::platform {

Result<fs::path> private_work_base(const fs::path& temp_root) {
    const uid_t uid = ::geteuid();
    const fs::path base = temp_root / ("korvan-" + std::to_string(uid));
    // EEXIST is accepted so an existing base is reused; the checks below decide whether it may be.
    if (::mkdir(base.c_str(), 0700) != 0 && errno != EEXIST) {
        return with_context<fs::path>(fail_errno(errno), "Cannot create the work folder " + base.native());
    }
    struct stat info {};
    // lstat rather than stat, so a symbolic link at this name fails the folder check instead of
    // being followed.
    if (::lstat(base.c_str(), &info) != 0) {
        return with_context<fs::path>(fail_errno(errno), "Cannot read the work folder " + base.native());
    }
    if (!S_ISDIR(info.st_mode)) return fail("The work folder " + base.native() + " is not a folder");
    if (info.st_uid != uid) return fail("The work folder " + base.native() + " belongs to another user");
    // Only the group and other bits are tested; for example, 0755 is narrowed to 0700.
    if ((info.st_mode & 077) != 0 && ::chmod(base.c_str(), 0700) != 0) {
        return with_context<fs::path>(fail_errno(errno), "Cannot make the work folder " + base.native() + " private");
    }
    return base;
}

Result<fs::path> fresh_work_folder(const fs::path& base, std::string_view name) {
    const fs::path folder = base / name;
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return fail_errno(errno);
    std::string pattern = (folder / "XXXXXX").native();
    // mkdtemp replaces the six X's in place, so pattern becomes the new folder's path.
    if (::mkdtemp(pattern.data()) == nullptr) return fail_errno(errno);
    return fs::path(std::move(pattern));
}

void clear_work_folders(const fs::path& base) {
    for (std::string_view name : kWorkFolderNames) {
        std::error_code ignored;
        fs::remove_all(base / name, ignored);
    }
}

}  // namespace korvan::platform
