/*
 * Draws the views that end a compression or report a failure, each built as a CenteredColumn under
 * result_heading. Buttons are only recorded while the column exists. Their actions run after its
 * block closes, so the column's spacing is restored before the state changes. In CompressDone,
 * "Done" resets the app. In the error view, "Back to Archive" reopens the archive and "Home"
 * returns to the drop zone.
 */
#include "gui/window/result_views.hpp"

#include "gui/core/launchers.hpp"
#include "gui/widgets/probe.hpp"
#include "gui/widgets/theme.hpp"

namespace korvan {
namespace {

using Look = CenteredColumn::Look;

// The button row starts at the view's left edge; the central area has no
// margin of its own, so the row keeps the windows' 12 points off it.
constexpr float kErrorRowInset = 12;

}  // namespace

void result_heading(CenteredColumn& column, const Palette& palette, Outcome outcome, float top_share,
                    std::string_view title) {
    column.space(column.height() * top_share);
    const ImRect disc = column.allocate({64, 64});
    paint_status_disc(ImGui::GetWindowDrawList(), disc, palette, outcome);
    probe::area("result.disc", disc.Min, disc.Max);
    column.space(16);
    column.text(title, 18, palette.text);
    column.space(8);
}

std::string compress_done_stats(const CompressResult& result) {
    // The ratio is the compressed size as a percentage of the original, with an empty original
    // giving 0. Example: 1000 bytes down to 250 gives 25%.
    const double ratio = result.original_size == 0 ? 0.0
                                                   : static_cast<double>(result.compressed_size) /
                                                         static_cast<double>(result.original_size) * 100;
    // The speed is original bytes per second; zero elapsed time gives 0 rather than infinity, and
    // the value is truncated to whole bytes.
    const double speed =
        result.elapsed_secs > 0 ? static_cast<double>(result.original_size) / result.elapsed_secs : 0.0;
    return std::to_string(result.file_count) + " files  |  " + byte_size_text(result.original_size) + " >> " +
           byte_size_text(result.compressed_size) + " (" + fixed(ratio, 0) + "%)  |  " +
           fixed(result.elapsed_secs, 2) + "s  |  " + byte_size_text(static_cast<std::uint64_t>(speed)) + "/s";
}

void render_compress_done(KorvanApp& app) {
    const auto* done = std::get_if<state::CompressDone>(&app.state);
    // In any other state nothing is drawn.
    if (done == nullptr) return;
    const Palette& palette = app.palette;
    bool finished = false;
    {
        CenteredColumn column;
        result_heading(column, palette, Outcome::Success, 0.15f, "Archive Created");
        column.text(app.archive_name, 13, palette.text_secondary);
        column.space(12);
        column.text(compress_done_stats(done->result), 12, palette.text_secondary);
        probe::item("compress_done.stats");
        column.space(28);
        finished = column.button_row({{"Done", 120, Look::Primary}}, 0, palette, "compress_done.button").has_value();
    }
    if (finished) reset_app(app);
}

void render_error(KorvanApp& app, const std::string& message) {
    const Palette& palette = app.palette;
    bool back = false, home = false;
    {
        CenteredColumn column;
        result_heading(column, palette, Outcome::Failure, 0.25f, "Error");
        column.wrapped_text(message, 13, palette.text_secondary);
        probe::item("error.message");
        column.space(24);
        // This row is placed by hand rather than centred, 12 points in from the column's left
        // edge.
        ImGui::SetCursorPosX(ImGui::GetCursorPosX() + kErrorRowInset);
        if (app.archive_path) {
            back = primary_button("Back to Archive", palette, {140, 32});
            probe::item("error.back");
            ImGui::SameLine(0, 8);
        }
        home = secondary_button("Home", palette, {100, 32});
        probe::item("error.home");
    }
    // "Back" wins if both report a press. "Home" also clears the path and name, so a later error
    // view shows no "Back to Archive".
    if (back) {
        open_archive(app, fs::path(*app.archive_path));
    } else if (home) {
        app.state = state::DropZone{};
        app.archive_path.reset();
        app.archive_name.clear();
    }
}

}  // namespace korvan
