/*
 * Places archive entries (files, folders, symbolic and hard links) below a destination by working
 * through folder descriptors rather than path strings. Each public function splits the entry name
 * with contained_components, refusing names that leave the destination. It then opens the
 * destination as a Destination and lets a FolderWalk enter the entry's folder, acting relative to
 * that descriptor. Links first remove whatever non-folder sits at the name, and a folder there is
 * an error. Each call opens its own Output, so nothing is shared between calls.
 */
#include "lib/rar/rar_output.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <string>
#include <vector>

namespace korvan::rar {

namespace fs = std::filesystem;

namespace {

// The refusal error, carrying the entry's name.
Error outside(std::string_view name) { return Error("경로 탈출 시도 감지: " + std::string(name)); }

// Removes whatever non-folder sits at `name` in `folder`, so that a new item replaces it.
Result<void> clear_place(int folder, const char* name) {
    struct stat st{};
    // AT_SYMLINK_NOFOLLOW makes a link at the name count as itself, so the link is removed rather
    // than its target inspected. ENOENT means there is nothing to clear.
    if (::fstatat(folder, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        return errno == ENOENT ? Result<void>{} : fail_errno(errno);
    }
    // A folder in the place is never removed; the call fails with EISDIR instead.
    if (S_ISDIR(st.st_mode)) return fail_errno(EISDIR);
    if (::unlinkat(folder, name, 0) != 0) return fail_errno(errno);
    return {};
}

// All components but the last, each followed by "/": {"a","b","l"} gives "a/b/", and a single
// component gives "".
std::string joined_parent(const std::vector<std::string>& parts) {
    std::string out;
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) out += parts[i] + "/";
    return out;
}

// The destination and a walk below it, for one entry.
struct Output {
    Destination dest;
    // `walk` is built from `dest`, which is declared first so it is initialized first.
    FolderWalk walk{dest};
    explicit Output(Destination d) : dest(std::move(d)) {}
};

Result<std::unique_ptr<Output>> open_output(const fs::path& dest) {
    auto root = Destination::open(dest);
    if (!root) return fail(std::move(root.error()));
    return std::make_unique<Output>(std::move(*root));
}

// Where the item `name` goes: its folder entered (made when `create`) by a
// walk held here, and its final component.
struct Placed {
    // The Output is kept alongside so the walk that entered `folder` lives as long as the place is
    // used.
    std::unique_ptr<Output> out;
    std::vector<std::string> parts;
    int folder = -1;
    const char* name() const { return parts.back().c_str(); }
};

Result<Placed> placed(const fs::path& dest, std::string_view name, bool create) {
    auto parts = contained_components(name);
    if (!parts) return fail(outside(name));
    auto out = open_output(dest);
    if (!out) return fail(std::move(out.error()));
    // With `create` false, as for a hard link's source, the lookup makes no folders.
    auto place = (*out)->walk.place(*parts, create);
    if (!place) return fail(std::move(place.error()));
    const int folder = place->folder;
    return Placed{std::move(*out), std::move(*parts), folder};
}

// The place of `name`, emptied of whatever non-folder sat there.
Result<Placed> cleared_place(const fs::path& dest, std::string_view name) {
    auto place = placed(dest, name, true);
    if (!place) return fail(std::move(place.error()));
    if (auto cleared = clear_place(place->folder, place->name()); !cleared) return fail(std::move(cleared.error()));
    return place;
}

}  // namespace

Result<OutputFile> create_output_file(const fs::path& dest, std::string_view name, mode_t mode) {
    auto place = placed(dest, name, true);
    if (!place) return fail(std::move(place.error()));
    // Unlike links, the place is not cleared here; open_output_file gets the folder and the final
    // name.
    return open_output_file(place->folder, place->name(), mode);
}

Result<void> create_output_folder(const fs::path& dest, std::string_view name) {
    auto parts = contained_components(name);
    if (!parts) return fail(outside(name));
    auto out = open_output(dest);
    if (!out) return fail(std::move(out.error()));
    // The last component is entered as well, so every missing folder down to `name` is made.
    auto folder = (*out)->walk.enter(*parts, true);
    if (!folder) return fail(std::move(folder.error()));
    return {};
}

Result<void> check_symlink_target(std::string_view name, std::string_view target) {
    const auto parts = contained_components(name);
    // An absolute target leaves the destination wherever the link sits; the
    // joined path below would only see an empty component.
    if (!parts || target.empty() || target.starts_with('/') ||
        !check_contained(joined_parent(*parts) + std::string(target))) {
        return fail(outside(name));
    }
    return {};
}

Result<void> create_output_symlink(const fs::path& dest, std::string_view name, std::string_view target) {
    if (auto contained = check_symlink_target(name, target); !contained) return contained;
    auto place = cleared_place(dest, name);
    if (!place) return fail(std::move(place.error()));
    if (::symlinkat(std::string(target).c_str(), place->folder, place->name()) != 0) return fail_errno(errno);
    return {};
}

Result<void> create_output_hardlink(const fs::path& dest, std::string_view name, std::string_view target) {
    const auto target_parts = contained_components(target);
    // No components would mean the target names the destination itself.
    if (!target_parts || target_parts->empty()) return fail(outside(name));
    auto source = placed(dest, target, false);
    if (!source) return fail(std::move(source.error()));
    struct stat st{};
    if (::fstatat(source->folder, source->name(), &st, AT_SYMLINK_NOFOLLOW) != 0) return fail_errno(errno);
    // Only a regular file, seen without following links, may be a source. A link or a folder is
    // refused with the escape message.
    if (!S_ISREG(st.st_mode)) return fail(outside(name));
    auto place = cleared_place(dest, name);
    if (!place) return fail(std::move(place.error()));
    if (::linkat(source->folder, source->name(), place->folder, place->name(), 0) != 0) return fail_errno(errno);
    return {};
}

}  // namespace korvan::rar
