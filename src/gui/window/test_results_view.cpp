/*
 * Draws the archive test's result page while the app is in the TestDone state. render_test_done
 * stacks a heading and the summary line. Only when tests failed does it add a scrolled table of
 * the failing entries, sized to leave room for the Done button below. The failing rows are found
 * once and cached in the state, and each frame the table draws only the rows the list clipper
 * reports as visible. Clicking Done reopens the archive when a path is still set and resets the
 * app otherwise.
 */
#include "gui/window/test_results_view.hpp"

#include <algorithm>
#include <cstdio>

#include "gui/core/launchers.hpp"
#include "gui/platform/fonts.hpp"
#include "gui/platform/glyphs.hpp"
#include "gui/widgets/probe.hpp"
#include "gui/widgets/scoped.hpp"
#include "gui/widgets/theme.hpp"
#include "gui/window/result_views.hpp"

namespace korvan {
namespace {

constexpr float kHeaderHeight = 22;
constexpr float kDoneBlock = 28 + 32 + 16;  // the space above "Done", the button and a margin below
constexpr float kTableMargin = 24;
constexpr float kTableMinWidth = 400;  // "File" at 200 beside two CRC columns of 100
constexpr float kTableMaxWidth = 900;

// Collects the indices of entries whose ok flag is false on the first call and keeps them in
// done.failed_rows, so later frames reuse that list; entries ok, bad, ok, bad give {1, 3}.
const std::vector<std::size_t>& failed_rows(state::TestDone& done) {
    if (!done.failed_rows) {
        std::vector<std::size_t> rows;
        for (std::size_t i = 0; i < done.result.entries.size(); ++i) {
            if (!done.result.entries[i].ok) rows.push_back(i);
        }
        done.failed_rows = std::move(rows);
    }
    return *done.failed_rows;
}

void cell(std::string_view text, Rgba colour) {
    ScopedColor ink(ImGuiCol_Text, to_u32(colour));
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
}

void render_failure_table(const ArchiveTestResult& result, const std::vector<std::size_t>& rows,
                          const Palette& palette, ImVec2 size) {
    constexpr ImGuiTableFlags kFlags = ImGuiTableFlags_RowBg | ImGuiTableFlags_Resizable |
                                       ImGuiTableFlags_ScrollY | ImGuiTableFlags_BordersOuter |
                                       ImGuiTableFlags_SizingFixedFit;
    const ImVec2 at = ImGui::GetCursorScreenPos();
    // The probe area is taken from the cursor before the table starts and covers the table's full
    // requested size.
    probe::area("test.table", at, {at.x + size.x, at.y + size.y});
    ScopedTable table("##failed_entries", 3, kFlags, size);
    if (!table) return;
    // Freezing the first row keeps the header in view while the rows scroll.
    ImGui::TableSetupScrollFreeze(0, 1);
    ImGui::TableSetupColumn("File", ImGuiTableColumnFlags_WidthStretch);
    ImGui::TableSetupColumn("Expected CRC", ImGuiTableColumnFlags_WidthFixed, 100);
    ImGui::TableSetupColumn("Actual CRC", ImGuiTableColumnFlags_WidthFixed, 100);
    {
        ScopedFont font(font_at(11));
        ScopedColor ink(ImGuiCol_Text, to_u32(palette.text_secondary));
        // The header row is built by hand so it can have its own 22 height, 11-size font and
        // secondary colour.
        ImGui::TableNextRow(ImGuiTableRowFlags_Headers, kHeaderHeight);
        for (int column = 0; column < 3; ++column) {
            ImGui::TableSetColumnIndex(column);
            ImGui::TableHeader(ImGui::TableGetColumnName(column));
        }
    }
    ScopedFont font(font_at(12));
    ImGuiListClipper clipper;
    // The clipper counts failing rows only; each visible position is mapped through `rows` back to
    // its entry in result.entries.
    clipper.Begin(static_cast<int>(rows.size()));
    while (clipper.Step()) {
        for (int row = clipper.DisplayStart; row < clipper.DisplayEnd; ++row) {
            const EntryTestResult& entry = result.entries[rows[static_cast<std::size_t>(row)]];
            ImGui::TableNextRow();
            ImGui::TableSetColumnIndex(0);
            cell(display_text(entry.name), palette.error);
            probe::item("test.row");
            ImGui::TableSetColumnIndex(1);
            cell(crc_text(entry.expected_crc), palette.text_secondary);
            ImGui::TableSetColumnIndex(2);
            cell(crc_text(entry.actual_crc), palette.error);
        }
    }
}

}  // namespace

std::string test_summary(const ArchiveTestResult& result) {
    return std::to_string(result.tested) + " tested  |  " + std::to_string(result.passed) + " passed  |  " +
           std::to_string(result.failed) + " failed  |  " + fixed(result.elapsed_secs, 2) + "s";
}

std::string crc_text(std::uint32_t crc) {
    // Eight digits plus the terminating null.
    char text[9];
    std::snprintf(text, sizeof text, "%08X", static_cast<unsigned>(crc));
    return text;
}

void render_test_done(KorvanApp& app) {
    auto* done = std::get_if<state::TestDone>(&app.state);
    if (done == nullptr) return;
    const Palette& palette = app.palette;
    // The page counts as passed only when no entry failed.
    const bool passed = done->result.failed == 0;
    bool finished = false;
    {
        const float left = ImGui::GetCursorPosX();
        CenteredColumn column;
        result_heading(column, palette, passed ? Outcome::Success : Outcome::Failure, 0.10f,
                       passed ? "All Tests Passed" : "Test Failures Detected");
        column.text(test_summary(done->result), 12, palette.text_secondary);
        probe::item("test.summary");
        if (!passed) {
            column.space(16);
            // The table aims for the column width less 24 on each side, kept between 400 (or the
            // column width, if that is narrower) and 900. A 1000 column gives 900, 420 gives 400
            // and 300 gives 300. The lower bound never exceeds the upper one, as std::clamp
            // requires.
            const float width = std::clamp(column.width() - 2 * kTableMargin, std::min(column.width(), kTableMinWidth),
                                           kTableMaxWidth);
            // The rows get what is left above the Done block, but at least a header and three text
            // lines, even when that pushes Done further down.
            const float rows_room = ImGui::GetContentRegionAvail().y - kDoneBlock;
            const float height = std::max(rows_room, kHeaderHeight + 3 * ImGui::GetTextLineHeightWithSpacing());
            // Centres the table by hand from the column's left edge; a table wider than the column
            // starts at that edge.
            ImGui::SetCursorPosX(left + std::max(0.0f, (column.width() - width) / 2));
            render_failure_table(done->result, failed_rows(*done), palette, {width, height});
        }
        column.space(28);
        // button_row gives a value only on the frame the button is clicked.
        finished = column.button_row({{"Done", 120, CenteredColumn::Look::Primary}}, 0, palette, "test.done")
                       .has_value();
    }
    // The click is acted on only after the column's block has closed.
    if (!finished) return;
    if (app.archive_path) {
        // A new path object is built from the stored one instead of passing app.archive_path
        // itself.
        open_archive(app, fs::path(*app.archive_path));
    } else {
        reset_app(app);
    }
}

}  // namespace korvan
