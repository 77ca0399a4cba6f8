// Opening a double-clicked entry of the open archive (declared in archive_view.hpp).
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "gui/core/archive_view.hpp"
#include "gui/core/entry_files.hpp"
#include "gui/core/launchers.hpp"
#include "gui/core/open_file.hpp"
#include "gui/core/toasts.hpp"
#include "gui/platform/macos_programs.hpp"
#include "lib/common/utf8.hpp"
#include "lib/engine.hpp"

namespace korvan {
namespace {

constexpr std::string_view kNestedFolder = "korvan_nested";
constexpr std::string_view kViewFolder = "korvan_view";
// The copy is written under a fresh name of this form beside its final name.
constexpr std::string_view kTempTemplate = ".korvan-copy-XXXXXX";

// The name's last part (trailing "/" ignored), invalid UTF-8 replaced.
std::string last_component(std::string_view name) {
    while (name.ends_with('/')) name.remove_suffix(1);
    const std::size_t slash = name.rfind('/');
    return lossy_utf8(slash == std::string_view::npos ? name : name.substr(slash + 1));
}

bool usable_file_name(std::string_view name) { return !name.empty() && name != "." && name != ".."; }

Result<fs::path> work_folder(const KorvanApp& app, std::string_view name) {
    if (app.seams.platform == nullptr) return fail("no platform layer");
    auto base = app.seams.platform->work_base();
    if (!base) return fail(std::move(base.error()));
    const fs::path folder = *base / name;
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return fail(ec.message());
    return folder;
}

// Where the copy goes: `folder`/`file_name`, unless the open archive or one
// that leads back to it lives there (a nested archive named like its
// parent); then a numbered folder below, so the way back keeps its file.
Result<fs::path> copy_destination(const KorvanApp& app, const fs::path& folder, const std::string& file_name) {
    const auto in_use = [&](const fs::path& path) {
        return app.archive_path == path || std::ranges::find(app.archive_stack, path) != app.archive_stack.end();
    };
    fs::path target = folder / file_name;
    for (std::size_t n = 2; in_use(target); ++n) target = folder / std::to_string(n) / file_name;
    std::error_code ec;
    fs::create_directories(target.parent_path(), ec);
    if (ec) return fail(ec.message());
    return target;
}

enum class CopyStep : std::uint8_t { Extract, Write };
struct CopyFailure {
    CopyStep step;
    std::string message;
};

Result<void> write_all(int fd, std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fail_errno(errno);
        bytes = bytes.subspan(static_cast<std::size_t>(n));
    }
    return {};
}

// Streams the entry into a fresh private file beside `target`, then renames
// it over `target`: a program still reading an earlier copy keeps its file.
std::optional<CopyFailure> copy_entry(const ListedArchive& archive, std::size_t index, const fs::path& target) {
    std::string temp = (target.parent_path() / kTempTemplate).native();
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);  // mode 0600
    if (fd < 0) return CopyFailure{CopyStep::Write, Error::from_errno(errno).message()};
    bool write_failed = false;
    auto copied = extract_entry_to_sink(archive.path, index, [&](std::span<const std::uint8_t> bytes) {
        auto written = write_all(fd, bytes);
        write_failed = !written;
        return written;
    }, archive.identity);
    const bool closed = ::close(fd) == 0;
    const int close_errno = errno;
    std::optional<CopyFailure> failure;
    if (!copied) {
        failure = CopyFailure{write_failed ? CopyStep::Write : CopyStep::Extract, copied.error().message()};
    } else if (!closed) {
        failure = CopyFailure{CopyStep::Write, Error::from_errno(close_errno).message()};
    } else if (::rename(temp.c_str(), target.c_str()) != 0) {
        failure = CopyFailure{CopyStep::Write, Error::from_errno(errno).message()};
    }
    if (failure) ::unlink(temp.c_str());
    return failure;
}

// Whether the copy opens as an archive. Detection falls back on the name,
// which says nothing about a copy named like an archive; a ZIP name is
// trusted only when the data starts like one or its directory reads.
bool holds_an_archive(const fs::path& copy) {
    const auto format = detect_format(copy);
    if (!format) return false;
    if (*format != ArchiveFormat::Zip) return true;
    char head[4] = {};
    const int fd = ::open(copy.c_str(), O_RDONLY | O_CLOEXEC);
    const ssize_t n = fd < 0 ? -1 : ::read(fd, head, sizeof head);
    if (fd >= 0) ::close(fd);
    if (n == 4 && std::string_view(head, 4) == std::string_view("PK\x03\x04", 4)) return true;
    return parse_central_directory(copy).has_value();
}

}  // namespace

void handle_archive_double_click(KorvanApp& app, std::size_t index, const std::string& name) {
    if (!app.archive_path) return;
    const std::string file_name = last_component(name);
    const bool nested = is_archive_ext(file_name);
    auto folder = work_folder(app, nested ? kNestedFolder : kViewFolder);
    if (!folder) return toast_error(app, "Cannot create temp dir: " + folder.error().message());
    if (!usable_file_name(file_name)) return toast_error(app, "Write temp file failed: no file name in \"" + name + "\"");
    auto target = copy_destination(app, *folder, file_name);
    if (!target) return toast_error(app, "Cannot create temp dir: " + target.error().message());
    if (auto failure = copy_entry(*listed_archive(app), index, *target)) {
        const char* what = failure->step == CopyStep::Extract ? "Extract failed: " : "Write temp file failed: ";
        return toast_error(app, what + failure->message);
    }
    if (nested && holds_an_archive(*target)) {
        app.archive_stack.push_back(*app.archive_path);
        open_archive(app, *target);
        return;
    }
    open_with_default_application(app, *target);
}

}  // namespace korvan
