// An open ZIP archive beside a real target folder, with the platform faked:
// the fixture of the file operations, the row menus' actions and the
// confirmation windows.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <functional>

#include "gui/app.hpp"
#include "gui/core/file_jobs.hpp"
#include "gui/core/fs_listing.hpp"
#include "gui_support/fake_platform.hpp"
#include "lib/engine.hpp"
#include "support/temp_dir.hpp"
#include "support/zip_builder.hpp"

namespace korvan::test {

// Entries of the fixture archive, by index.
inline constexpr std::size_t kReadme = 0;       // docs/readme.txt
inline constexpr std::size_t kDocs = 1;         // docs/
inline constexpr std::size_t kNotes = 2;        // notes.txt
inline constexpr std::size_t kOtherReadme = 3;  // other/readme.txt
inline constexpr std::size_t kDamaged = 4;      // bad.txt, wrong CRC-32

struct FileOpsFixture : ::testing::Test {
    TempDir dir;
    FakePlatform os;
    KorvanApp app;
    std::deque<std::function<void()>> queued;
    Instant clock = Instant{} + std::chrono::hours(1);
    fs::path archive = dir / "a.zip";
    fs::path target = dir / "target";

    FileOpsFixture() {
        fs::create_directories(target);
        fs::create_directories(dir / "work");
        os.base = dir / "work";
        app.seams.platform = &os;
        app.seams.now = [this] { return clock; };
        app.seams.spawn = [this](std::function<void()> work) { queued.push_back(std::move(work)); };
        ZipBuilder zip;
        zip.add({.name = "docs/readme.txt", .data = "read me", .method = 8, .external_attributes = 0100755u << 16});
        zip.add({.name = "docs/"});
        zip.add({.name = "notes.txt", .data = "notes"});
        zip.add({.name = "other/readme.txt", .data = "another"});
        zip.add({.name = "bad.txt", .data = std::string(300'000, 'x'), .method = 8, .crc = 1});
        write_file(archive, zip.bytes());
        open_fixture_archive(archive);
        app.target_pane.current_dir = target;
        refresh_target_dir(app);
    }

    void open_fixture_archive(const fs::path& path) {
        auto listing = list_entries(path);
        ASSERT_TRUE(listing) << listing.error().describe();
        app.state = state::Browsing{listing->entries, {}, {}, {}, listing->names};
        app.archive_path = path;
        app.archive_format = listing->format;
    }

    state::Browsing& browsing() { return std::get<state::Browsing>(app.state); }

    void select_entries(std::set<std::size_t> indices) {
        app.right_pane_focused = false;
        browsing().selected = std::move(indices);
    }

    // Selects the target row of that name (re-reading the folder first).
    void select_target(const std::string& name) {
        refresh_target_dir(app);
        app.right_pane_focused = true;
        const auto& rows = app.target_pane.entries;
        const auto found = std::ranges::find(rows, name, &FsEntry::name);
        ASSERT_NE(found, rows.end()) << name;
        app.target_pane.selected = static_cast<std::size_t>(found - rows.begin());
    }

    bool target_lists(const std::string& name) const {
        return std::ranges::find(app.target_pane.entries, name, &FsEntry::name) != app.target_pane.entries.end();
    }

    // Runs the copies started on workers and ends them, as the next frame does.
    void finish_copies() {
        while (!queued.empty()) {
            auto work = std::move(queued.front());
            queued.pop_front();
            work();
        }
        collect_file_jobs(app);
    }

    // Past the span in which a repeated toast is dropped.
    void later() { clock += std::chrono::seconds(3); }

    std::string last_toast() const { return app.toasts.empty() ? "" : app.toasts.back().message; }
    ToastKind last_kind() const { return app.toasts.back().kind; }

    std::vector<std::string> spawned_argv(std::size_t i) const { return os.calls.at(i).argv; }
};

}  // namespace korvan::test
