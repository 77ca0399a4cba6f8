#include "gui/window/central_view.hpp"

#include <imgui.h>

#include "gui/browser/dual_pane.hpp"
#include "gui/browser/entry_list.hpp"
#include "gui/core/launchers.hpp"
#include "gui/core/toasts.hpp"
#include "gui/platform/glyphs.hpp"
#include "gui/platform/macos_programs.hpp"
#include "gui/window/drop_zone.hpp"
#include "gui/window/frame.hpp"
#include "gui/window/probe.hpp"
#include "gui/window/progress_views.hpp"
#include "gui/window/scoped.hpp"
#include "gui/window/status_disc.hpp"
#include "gui/window/theme.hpp"
#include "lib/pool.hpp"
#include "lib/utf8.hpp"

namespace korvan {
namespace {

using Look = CenteredColumn::Look;

constexpr float kErrorRowInset = 12;

double speed_of(std::uint64_t bytes, double seconds) {
    return seconds > 0 ? static_cast<double>(bytes) / seconds : 0.0;
}

std::string test_summary(const ArchiveTestResult& result) {
    return std::to_string(result.tested) + " tested  |  " + std::to_string(result.passed) + " passed  |  " +
           std::to_string(result.failed) + " failed  |  " + fixed(result.elapsed_secs, 2) + "s";
}


std::string setup_summary(const state::CompressSetup& setup) {
    return std::to_string(setup.inputs.size()) + " item(s) to " + setup.output_path;
}

void render_loading(const KorvanApp& app) {
    CenteredColumn column;
    column.space(80);
    column.spinner();
    column.space(12);
    column.text("Opening " + app.archive_name + "...", 16, app.palette.text);
}

void show_in_file_manager(KorvanApp& app) {
    if (!app.extract_dest) return;
    auto shown = app.seams.platform ? platform::show_folder(*app.seams.platform, *app.extract_dest)
                                    : Result<void>(fail("no platform layer"));
    if (!shown) add_toast(app, Toast::warn("Cannot open Finder: " + shown.error().message(), app.seams.now()));
}

void render_extracting(const KorvanApp& app) {
    request_frame_within(kJobFrame);
    const std::size_t done = app.progress.load();
    const std::string threads = std::to_string(pool::concurrency()) + " parallel threads";
    render_progress_view(app.palette, app.archive_name, extracting_subtitle(app),
                         progress_fraction(done, app.total_files), extracting_detail(app, done), threads);
}

void render_extract_done(KorvanApp& app, double seconds) {
    const Palette& palette = app.palette;
    std::optional<std::size_t> clicked;
    {
        CenteredColumn column;
        column.space(column.height() * 0.15f);
        const ImRect disc = column.allocate({64, 64});
        paint_status_disc(ImGui::GetWindowDrawList(), disc, palette, Outcome::Success);
        probe::area("done.disc", disc.Min, disc.Max);
        column.space(16);
        column.text("Extraction Complete", 18, palette.text);
        column.space(8);
        column.text(app.archive_name, 13, palette.text_secondary);
        column.space(12);
        column.text(extract_done_stats(app, seconds), 12, palette.text_secondary);
        if (app.extract_dest) {
            column.space(4);
            column.text(lossy_utf8(app.extract_dest->native()), 11, palette.text_muted);
        }
        column.space(28);
        clicked = column.button_row({{"Show in Finder", 160, Look::Primary}, {"Done", 120, Look::Secondary}}, 12,
                                    palette, "done.button");
    }
    if (clicked == 0u) show_in_file_manager(app);
    if (clicked == 1u) reset_app(app);
}

// A result screen: disc, title, one line, and one button; returns whether it was clicked.
bool render_result(const Palette& palette, Outcome outcome, const char* title, const std::string& line,
                   const char* button) {
    CenteredColumn column;
    column.space(column.height() * 0.15f);
    paint_status_disc(ImGui::GetWindowDrawList(), column.allocate({64, 64}), palette, outcome);
    column.space(16);
    column.text(title, 18, palette.text);
    column.space(8);
    column.wrapped_text(line, 13, palette.text_secondary);
    column.space(28);
    return column.button_row({{button, 120, Look::Primary}}, 0, palette, "result.button").has_value();
}

void render_error(KorvanApp& app, const std::string& message) {
    bool back = false, home = false;
    {
        CenteredColumn column;
        column.space(column.height() * 0.25f);
        paint_status_disc(ImGui::GetWindowDrawList(), column.allocate({64, 64}), app.palette, Outcome::Failure);
        column.space(16);
        column.text("Error", 18, app.palette.text);
        column.space(8);
        column.wrapped_text(message, 13, app.palette.text_secondary);
        column.space(24);
        // The row starts at the view's left edge; the central area has no
        // margin of its own, so the row keeps the windows' 12 points off it.
        ImGui::SetCursorPosX(ImGui::GetCursorPosX() + kErrorRowInset);
        if (app.archive_path) {
            back = primary_button("Back to Archive", app.palette, {140, 32});
            probe::item("error.back");
            ImGui::SameLine(0, 8);
        }
        home = secondary_button("Home", app.palette, {100, 32});
        probe::item("error.home");
    }
    if (back) {
        open_archive(app, *app.archive_path);
    } else if (home) {
        app.state = state::DropZone{};
        app.archive_path.reset();
        app.archive_name.clear();
    }
}

void render_test_done(KorvanApp& app, const ArchiveTestResult& result) {
    const bool passed = result.failed == 0;
    if (!render_result(app.palette, passed ? Outcome::Success : Outcome::Failure,
                       passed ? "All Tests Passed" : "Test Failures Detected", test_summary(result), "Done")) {
        return;
    }
    if (app.archive_path) {
        open_archive(app, *app.archive_path);
    } else {
        reset_app(app);
    }
}

}  // namespace

std::string extracting_subtitle(const KorvanApp& app) {
    return std::to_string(app.total_files) + " files  |  " + byte_size_text(app.total_bytes);
}

std::string extracting_detail(const KorvanApp& app, std::size_t done) {
    return "Extracting " + std::to_string(done) + " of " + std::to_string(app.total_files) + " | " +
           fixed(elapsed_seconds(app), 1) + "s";
}

std::string extract_done_stats(const KorvanApp& app, double seconds) {
    const auto speed = static_cast<std::uint64_t>(speed_of(app.total_bytes, seconds));
    return std::to_string(app.total_files) + " files  |  " + byte_size_text(app.total_bytes) + "  |  " +
           fixed(seconds, 2) + "s  |  " + byte_size_text(speed) + "/s";
}

std::string compress_done_stats(const CompressResult& result) {
    const double ratio = result.original_size == 0 ? 0.0
                                                   : static_cast<double>(result.compressed_size) /
                                                         static_cast<double>(result.original_size) * 100;
    const auto speed = static_cast<std::uint64_t>(speed_of(result.original_size, result.elapsed_secs));
    return std::to_string(result.file_count) + " files  |  " + byte_size_text(result.original_size) + " >> " +
           byte_size_text(result.compressed_size) + " (" + fixed(ratio, 0) + "%)  |  " +
           fixed(result.elapsed_secs, 2) + "s  |  " + byte_size_text(speed) + "/s";
}

void render_central_panel(KorvanApp& app, bool is_browsing) {
    if (is_browsing) return render_dual_pane(app);
    std::visit(
        [&](auto& current) {
            using S = std::decay_t<decltype(current)>;
            if constexpr (std::is_same_v<S, state::DropZone>) {
                render_drop_zone(ImGui::GetContentRegionAvail(), app.palette, app.pending_dialog, app.files_hovered);
            } else if constexpr (std::is_same_v<S, state::Loading>) {
                render_loading(app);
            } else if constexpr (std::is_same_v<S, state::Browsing>) {
                render_file_list_with_height(app);
            } else if constexpr (std::is_same_v<S, state::Extracting>) {
                render_extracting(app);
            } else if constexpr (std::is_same_v<S, state::ExtractDone>) {
                render_extract_done(app, current.seconds);
            } else if constexpr (std::is_same_v<S, state::CompressSetup>) {
                if (render_result(app.palette, Outcome::Success, "Compress", setup_summary(current), "Cancel")) {
                    reset_app(app);
                }
            } else if constexpr (std::is_same_v<S, state::Compressing>) {
                render_compressing(app);
            } else if constexpr (std::is_same_v<S, state::CompressDone>) {
                if (render_result(app.palette, Outcome::Success, "Archive Created", compress_done_stats(current.result),
                                  "Done")) {
                    reset_app(app);
                }
            } else if constexpr (std::is_same_v<S, state::Error>) {
                render_error(app, std::string(current.message));
            } else if constexpr (std::is_same_v<S, state::Testing>) {
                render_testing(app);
            } else if constexpr (std::is_same_v<S, state::TestDone>) {
                render_test_done(app, ArchiveTestResult(current.result));
            } else if constexpr (std::is_same_v<S, state::Editing>) {
                render_editing(app);
            }
        },
        app.state);
}

}  // namespace korvan
