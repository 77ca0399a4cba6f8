#include "lib/rar/rar_output.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

namespace korvan::rar {

namespace fs = std::filesystem;

namespace {

Error outside(std::string_view name) { return Error("경로 탈출 시도 감지: " + std::string(name)); }

// The path of `name` below the real path of its folder, the folders made.
Result<std::string> placed(const fs::path& dest, std::string_view name) {
    auto parts = contained_components(name);
    if (!parts) return fail(outside(name));
    auto root = Destination::open(dest);
    if (!root) return fail(std::move(root.error()));
    return root->place(*parts, true);
}

// Removes whatever non-folder sits at `path`, so that a new item replaces it.
Result<void> clear_place(const std::string& path) {
    struct stat st{};
    if (::lstat(path.c_str(), &st) != 0) return errno == ENOENT ? Result<void>{} : fail_errno(errno);
    if (S_ISDIR(st.st_mode)) return fail_errno(EISDIR);
    if (::unlink(path.c_str()) != 0) return fail_errno(errno);
    return {};
}

// The place of `name`, emptied of whatever non-folder sat there.
Result<std::string> cleared_place(const fs::path& dest, std::string_view name) {
    auto path = placed(dest, name);
    if (!path) return fail(std::move(path.error()));
    if (auto cleared = clear_place(*path); !cleared) return fail(std::move(cleared.error()));
    return path;
}

std::string joined_parent(const std::vector<std::string>& parts) {
    std::string out;
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) out += parts[i] + "/";
    return out;
}

}  // namespace

Result<OutputFile> create_output_file(const fs::path& dest, std::string_view name, mode_t mode) {
    auto path = placed(dest, name);
    if (!path) return fail(std::move(path.error()));
    // A link, device or pipe in the file's place is replaced, never opened:
    // writing through it would land outside or hang on a pipe without reader.
    struct stat st{};
    if (::lstat(path->c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        if (auto cleared = clear_place(*path); !cleared) return fail(std::move(cleared.error()));
    }
    return open_output_file(*path, mode);
}

Result<void> create_output_folder(const fs::path& dest, std::string_view name) {
    auto parts = contained_components(name);
    if (!parts) return fail(outside(name));
    auto root = Destination::open(dest);
    if (!root) return fail(std::move(root.error()));
    auto folder = root->enter_folders(*parts, true);
    if (!folder) return fail(std::move(folder.error()));
    return {};
}

Result<void> create_output_symlink(const fs::path& dest, std::string_view name, std::string_view target) {
    const auto parts = contained_components(name);
    // An absolute target leaves the destination wherever the link sits; the
    // joined path below would only see an empty component.
    if (!parts || target.empty() || target.starts_with('/') ||
        !check_contained(joined_parent(*parts) + std::string(target))) {
        return fail(outside(name));
    }
    auto path = cleared_place(dest, name);
    if (!path) return fail(std::move(path.error()));
    if (::symlink(std::string(target).c_str(), path->c_str()) != 0) return fail_errno(errno);
    return {};
}

Result<void> create_output_hardlink(const fs::path& dest, std::string_view name, std::string_view target) {
    const auto target_parts = contained_components(target);
    if (!target_parts || target_parts->empty()) return fail(outside(name));
    auto root = Destination::open(dest);
    if (!root) return fail(std::move(root.error()));
    auto source = root->place(*target_parts, false);
    if (!source) return fail(std::move(source.error()));
    struct stat st{};
    if (::lstat(source->c_str(), &st) != 0) return fail_errno(errno);
    if (!S_ISREG(st.st_mode)) return fail(outside(name));
    auto path = cleared_place(dest, name);
    if (!path) return fail(std::move(path.error()));
    if (::link(source->c_str(), path->c_str()) != 0) return fail_errno(errno);
    return {};
}

}  // namespace korvan::rar
