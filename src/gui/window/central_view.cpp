/*
 * Draws the central panel by dispatching on the app's state variant, with one render function for
 * each alternative. It also holds the Extracting and ExtractDone views and the text builders they
 * use. render_central_panel first wipes password edit state whenever the compress form is not the
 * current state. It then hands the panel to the dual-pane browser when the frame driver's flag is
 * set. The ExtractDone view only records which button was clicked while it lays out, and acts on
 * that click after the layout scope ends.
 */
#include "gui/window/central_view.hpp"

#include <imgui.h>

#include "gui/browser/dual_pane.hpp"
#include "gui/browser/entry_list.hpp"
#include "gui/core/launchers.hpp"
#include "gui/core/toasts.hpp"
#include "gui/platform/glyphs.hpp"
#include "gui/platform/macos_programs.hpp"
#include "gui/widgets/probe.hpp"
#include "gui/widgets/scoped.hpp"
#include "gui/widgets/theme.hpp"
#include "gui/window/compress_form.hpp"
#include "gui/window/drop_zone.hpp"
#include "gui/window/frame.hpp"
#include "gui/window/progress_views.hpp"
#include "gui/window/result_views.hpp"
#include "gui/window/status_disc.hpp"
#include "gui/window/test_results_view.hpp"
#include "lib/common/pool.hpp"
#include "lib/common/utf8.hpp"

namespace korvan {
namespace {

using Look = CenteredColumn::Look;

// A zero or negative elapsed time gives 0 bytes per second instead of a division by zero.
double speed_of(std::uint64_t bytes, double seconds) {
    return seconds > 0 ? static_cast<double>(bytes) / seconds : 0.0;
}

void render_loading(const KorvanApp& app) {
    CenteredColumn column;
    column.space(80);
    column.spinner();
    column.space(12);
    column.text("Opening " + app.archive_name + "...", 16, app.palette.text);
}

void show_in_file_manager(KorvanApp& app) {
    // Without a destination there is nothing to show. A missing platform layer is turned into a
    // failure result, so both failure cases reach the same warning toast.
    if (!app.extract_dest) return;
    auto shown = app.seams.platform ? platform::show_folder(*app.seams.platform, *app.extract_dest)
                                    : Result<void>(fail("no platform layer"));
    if (!shown) add_toast(app, Toast::warn("Cannot open Finder: " + shown.error().message(), app.seams.now()));
}

void render_extracting(const KorvanApp& app) {
    // Asks for frames while the job runs, so the bar moves even without input.
    request_frame_within(kJobFrame);
    // The counter is read once, and that one value feeds both the bar fraction and the detail
    // line.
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
        // The returned index follows the order of this list: 0 for the first button, 1 for the
        // second.
        clicked = column.button_row({{"Show in Finder", 160, Look::Primary}, {"Done", 120, Look::Secondary}}, 12,
                                    palette, "done.button");
    }
    // An empty optional compares unequal to both 0 and 1, so a frame without a click does nothing.
    if (clicked == 0u) show_in_file_manager(app);
    if (clicked == 1u) reset_app(app);
}

}  // namespace

std::string extracting_subtitle(const KorvanApp& app) {
    // For example, "1200 files  |  " followed by byte_size_text of the total.
    return std::to_string(app.total_files) + " files  |  " + byte_size_text(app.total_bytes);
}

std::string extracting_detail(const KorvanApp& app, std::size_t done) {
    return "Extracting " + std::to_string(done) + " of " + std::to_string(app.total_files) + " | " +
           fixed(elapsed_seconds(app), 1) + "s";
}

std::string extract_done_stats(const KorvanApp& app, double seconds) {
    // The speed is truncated to whole bytes per second. For example, 10,000,000 bytes in 2.5 s
    // gives 4,000,000.
    const auto speed = static_cast<std::uint64_t>(speed_of(app.total_bytes, seconds));
    return std::to_string(app.total_files) + " files  |  " + byte_size_text(app.total_bytes) + "  |  " +
           fixed(seconds, 2) + "s  |  " + byte_size_text(speed) + "/s";
}

void render_central_panel(KorvanApp& app, bool is_browsing) {
    // Runs every frame, so leaving the compress form by any route wipes the toolkit's copies of
    // the passwords.
    if (!std::holds_alternative<state::CompressSetup>(app.state)) forget_password_edits();
    // Checked before the state, so the browser stays up even if the state changed earlier this
    // frame.
    if (is_browsing) return render_dual_pane(app);
    std::visit(
        [&](auto& current) {
            using S = std::decay_t<decltype(current)>;
            // Each branch is chosen at compile time for one alternative. An alternative with no
            // branch draws nothing.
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
                render_compress_setup(app);
            } else if constexpr (std::is_same_v<S, state::Compressing>) {
                render_compressing(app);
            } else if constexpr (std::is_same_v<S, state::CompressDone>) {
                render_compress_done(app);
            } else if constexpr (std::is_same_v<S, state::Error>) {
                render_error(app, std::string(current.message));
            } else if constexpr (std::is_same_v<S, state::Testing>) {
                render_testing(app);
            } else if constexpr (std::is_same_v<S, state::TestDone>) {
                render_test_done(app);
            } else if constexpr (std::is_same_v<S, state::Editing>) {
                render_editing(app);
            }
        },
        app.state);
}

}  // namespace korvan
