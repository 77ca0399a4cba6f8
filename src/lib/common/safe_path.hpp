// Rules every extractor applies before it writes anything for an entry, and
// the walk below the destination folder that every extractor writes through.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lib/common/error.hpp"
#include "lib/common/fresh_file.hpp"

namespace korvan {

// Lexical containment: refuses an absolute name, or one whose "." and ".."
// components (resolved without the file system) lead outside the destination,
// with "경로 탈출 시도 감지: {name}". "a/../b" stays inside and passes.
Result<void> check_contained(std::string_view name);

// The name without what roots it: a drive prefix followed by a separator
// ("C:/") and the "/"s that begin it or follow that prefix. Archivers store such names for absolute
// paths; they are extracted below the destination, as tar's own tools do.
std::string_view without_root(std::string_view name);

// `check_contained` of `without_root(name)`: a rooted name is refused only
// when it still leads outside; the message holds the name as given.
Result<void> check_contained_unrooted(std::string_view name);

// The name's components with empty and "." ones dropped and each ".."
// resolved against the one before it; absent when `check_contained` refuses it.
std::optional<std::vector<std::string>> contained_components(std::string_view name);

// The rules every extractor applies to an entry's name before anything is
// made for it: a NUL in it, or a file entry whose name names no file (".",
// "a/..", "": it reduces to the destination itself), is refused with
// "잘못된 엔트리 이름: {name}" (a NUL shown as "?"); an escaping name as
// `check_contained`. A folder entry reducing to the destination passes: it
// names the folder being extracted into, so there is nothing more to make.
Result<void> check_entry_name(std::string_view name, bool is_dir);
// `check_entry_name` of `without_root(name)`; a refusal names the entry as `name`.
Result<void> check_unrooted_entry_name(std::string_view name, bool is_dir);

// `parts` joined with "/".
std::string join_components(std::span<const std::string> parts);

// Creates `dir` and its missing parents (mode 0777 before the umask). An
// existing folder is fine; a failure is the system's error text.
Result<void> create_folders(const std::filesystem::path& dir);

// The start of the error for a symbolic link on an entry's way whose target
// lies outside the destination (or nowhere).
inline constexpr std::string_view kLinkLeadsOutside = "a symbolic link on the way leads outside the destination: ";

// A descriptor, closed on destruction.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept;
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd();

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

// An output file being written (see `FreshFile`), closed on destruction. One
// not closed through close() was not written whole: the destructor removes
// it, so no partial file stays under its final name. It holds its folder open
// to put the file in place or remove it there.
class OutputFile {
public:
    OutputFile(UniqueFd folder, FreshFile file) : folder_(std::move(folder)), file_(std::move(file)) {}
    OutputFile(OutputFile&& other) noexcept = default;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    int fd() const { return file_.fd(); }
    Result<void> write_all(std::span<const std::uint8_t> data);
    // Closes now and puts the file under its name, reporting what fails; a
    // file closed without error is kept.
    Result<void> close() { return file_.finish(); }

private:
    UniqueFd folder_;  // before the file, which borrows it
    FreshFile file_;
};

// Creates the regular file `name` anew in the folder `folder`: whatever
// non-folder sat there (a file, a hard link to one elsewhere, a symbolic
// link, a pipe) is replaced once the file is written whole, never written
// through or followed.
Result<OutputFile> open_output_file(int folder, const std::string& name, mode_t mode);

// An extraction's destination folder, held open. Shared read-only by the
// threads of one extraction.
class Destination {
public:
    // `dest` must exist; a failure is the system's error text.
    static Result<Destination> open(const std::filesystem::path& dest);

    int fd() const { return fd_.get(); }
    // Whether the open folder `folder` is the destination or lies below it.
    bool contains(int folder) const;

private:
    Destination(UniqueFd fd, dev_t device, ino_t inode) : fd_(std::move(fd)), device_(device), inode_(inode) {}
    UniqueFd fd_;
    dev_t device_ = 0;
    ino_t inode_ = 0;
};

// A folder and the name of an item in it, as `FolderWalk::place` finds them.
struct Place {
    int folder = -1;  // borrowed from the walk
    std::string_view name;
};

// Folders below a destination, entered one component at a time from the
// destination's descriptor (no path is ever built for the system), so
// nothing is written through a symbolic link already there: a link on the
// way is followed only when the folder it leads to lies inside the
// destination. The folders of the last path entered are remembered, so the
// next one costs only the components that differ; descriptors are kept for
// the deepest folder and every `kKeptEvery`-th level, so a deep tree holds
// few open; going back up a few levels takes as many steps through "..",
// and down several folders without a link on the way, one lookup.
// One walk per thread.
class FolderWalk {
public:
    static constexpr std::size_t kKeptEvery = 64;

    explicit FolderWalk(const Destination& dest) : dest_(&dest) {}

    // The folder `parts` below the destination, made with its missing
    // parents (mode 0777 before the umask) when `create`. The descriptor is
    // the walk's, valid until its next call.
    Result<int> enter(std::span<const std::string> parts, bool create);
    // The folder of the final component of `parts` (not empty), entered as
    // above, and that component.
    Result<Place> place(std::span<const std::string> parts, bool create);
    // `open_output_file` at `place(parts, true)`.
    Result<OutputFile> create_file(std::span<const std::string> parts, mode_t mode);

private:
    struct Level {
        std::string name;
        UniqueFd fd;  // kept for the deepest level and every kKeptEvery-th
        bool through_link = false;
    };
    int deepest_fd() const;
    // Drops the levels below `depth`, the folder at `depth` reached back up
    // through ".." from the deepest one when no link lies between and that
    // is shorter than down from a kept level; false when it is not.
    bool climb_to(std::size_t depth);
    // Down from the deepest level to the end of `parts` in one lookup, which
    // the kernel refuses at any link or ".." on the way (then the walk goes
    // one step at a time); false when not taken.
    bool jump(std::span<const std::string> parts);
    struct Stepped {
        UniqueFd fd;
        bool through_link = false;
    };
    Result<Stepped> step(std::span<const std::string> parts, std::size_t at, bool create) const;

    const Destination* dest_;
    std::vector<Level> levels_;
};

}  // namespace korvan
