/*
 * Draws the left pane of the Browsing screen from top to bottom: a header row, a summary line
 * while an archive is open, a separator, then either the archive's entry list or the shared folder
 * table through `kLeftPaneKind`. `header_row` measures the right-hand group (file count and recent
 * button) before drawing anything. This lets the archive name between the switch and that group be
 * cut to the space actually left. The recent menu is a popup that the header button opens and that
 * is rendered in the same frame; choosing an item opens that archive.
 */
#include "gui/browser/left_pane.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>

#include "gui/browser/entry_list.hpp"
#include "gui/browser/fs_pane.hpp"
#include "gui/core/launchers.hpp"
#include "gui/core/size_text.hpp"
#include "gui/platform/fonts.hpp"
#include "gui/platform/glyphs.hpp"
#include "gui/widgets/probe.hpp"
#include "gui/widgets/scoped.hpp"
#include "gui/widgets/theme.hpp"
#include "gui/window/progress_views.hpp"
#include "lib/common/utf8.hpp"

namespace korvan {
namespace {

constexpr float kSwitchSize = 11.0f;
constexpr float kArchiveGlyphSize = 14.0f;
constexpr float kArchiveNameSize = 13.0f;
constexpr float kRecentSize = 10.0f;
constexpr float kCountSize = 11.0f;
constexpr float kSummarySize = 11.0f;
constexpr float kSpacing = 6.0f;
constexpr const char* kRecentPopup = "##recent_menu";

// AlignTextToFramePadding puts plain text on the same line height as the frameless buttons beside
// it.
void label(std::string_view text, float size, Rgba colour) {
    ScopedFont font(font_at(size));
    ScopedColor text_colour(ImGuiCol_Text, to_u32(colour));
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(display_text(text).c_str());
}

// Painted straight into the draw list, so a Dummy of the measured size is needed to advance the
// layout.
void italic_label(std::string_view text, float size, Rgba colour) {
    paint_italic(ImGui::GetWindowDrawList(), ImGui::GetCursorScreenPos(), text, size, to_u32(colour));
    ImGui::Dummy(measure_text(text, size));
}

// Keeps `kSpacing` on each side of a vertical separator and stays on the same line.
void vertical_separator() {
    ImGui::SameLine(0, kSpacing);
    ImGui::SeparatorEx(ImGuiSeparatorFlags_Vertical);
    ImGui::SameLine(0, kSpacing);
}

// ".." (to the folder holding the archive) or "▼ ZIP" (back to the entries).
void pane_switch(KorvanApp& app) {
    // In folder mode the switch goes back to the entries. In archive mode it appears only while an
    // archive path exists; with neither, nothing is drawn, not even the separator.
    if (app.left_pane_shows_fs) {
        if (frameless_button("▼ ZIP", kSwitchSize, app.palette.accent)) app.left_pane_shows_fs = false;
        probe::item("left.to_archive");
    } else if (app.archive_path) {
        // "##archive_folder" gives the button its own id while its label shows only "..".
        if (frameless_button("..##archive_folder", kSwitchSize, app.palette.text_secondary)) show_archive_folder(app);
        probe::item("left.to_folder");
    } else {
        return;
    }
    vertical_separator();
}

void recent_menu(KorvanApp& app) {
    // The body runs only while the popup is open; the header button opens it.
    ScopedPopup popup(kRecentPopup);
    if (!popup) return;
    probe::item("left.recent_menu");
    if (app.recent_archives.empty()) {
        italic_label("No recent files", kCountSize, app.palette.text_muted);
        probe::item("left.no_recent");
        return;
    }
    ScopedFont font(font_at(kCountSize));
    std::optional<fs::path> chosen;
    // Each item is an empty selectable with its text painted over it, so the label can take its
    // own colour. The selectable is at least as wide as the text, so a long name widens the menu.
    for (std::size_t i = 0; i < app.recent_archives.size(); ++i) {
        const fs::path& path = app.recent_archives[i];
        // Ids go by index, so two recent paths with the same file name stay distinct.
        ScopedId id(static_cast<int>(i));
        const ImVec2 start = ImGui::GetCursorPos();
        const std::string text = "▨ " + recent_item_name(path);
        const float width = std::max(ImGui::GetContentRegionAvail().x, ImGui::CalcTextSize(display_text(text).c_str()).x);
        if (ImGui::Selectable("##recent", false, 0, {width, 0})) chosen = path;
        if (probe::detail::current != nullptr) probe::item("left.recent" + std::to_string(i));
        ImGui::SetCursorPos(start);
        ScopedColor text_colour(ImGuiCol_Text, to_u32(recent_item_colour(app, path)));
        ImGui::TextUnformatted(display_text(text).c_str());
    }
    // The choice is kept during the loop and acted on only after every item has been drawn.
    if (chosen) {
        ImGui::CloseCurrentPopup();
        // The queued edits of the archive open now go with its state.
        open_archive(app, *chosen);
    }
}

// The count and the recent menu's button at the right end of the header.
struct RightGroup {
    // Built and measured once per frame so `header_row` can reserve the group's width before
    // drawing the name.
    std::string files, recent;
    float files_width = 0, recent_width = 0;

    explicit RightGroup(const KorvanApp& app)
        : files(std::to_string(app.total_files) + " files"),
          recent(std::to_string(app.recent_archives.size()) + " Recent##recent") {
        recent_width = button_size(recent, kRecentSize).x;
        ScopedFont font(font_at(kCountSize));
        files_width = ImGui::CalcTextSize(files.c_str()).x;
    }
    float width() const { return files_width + kSpacing + recent_width; }
};

// Laid out leftwards from the right edge; never over what the row holds already.
void header_right_group(KorvanApp& app, const RightGroup& group, float right_edge) {
    // Starts at the right edge minus the group width, but never left of the cursor. With a right
    // edge of 400 and a group of 120 it starts at 280, unless the name already reaches past that
    // point.
    ImGui::SetCursorPosX(std::max(ImGui::GetCursorPosX(), right_edge - group.width()));
    label(group.files, kCountSize, app.palette.text_muted);
    ImGui::SameLine(0, kSpacing);
    if (frameless_button(group.recent, kRecentSize, app.palette.text_secondary)) {
        // Places the popup just below the button's bottom-left corner.
        ImGui::SetNextWindowPos({ImGui::GetItemRectMin().x, ImGui::GetItemRectMax().y});
        ImGui::OpenPopup(kRecentPopup);
    }
    probe::item("left.recent_button");
    // Called every frame so the popup can draw once it has been opened.
    recent_menu(app);
}

void header_row(KorvanApp& app) {
    // The right edge is taken before anything is drawn, in window coordinates.
    const float right_edge = ImGui::GetCursorPosX() + ImGui::GetContentRegionAvail().x;
    const RightGroup group(app);
    pane_switch(app);
    label("▨", kArchiveGlyphSize, app.palette.accent);
    ImGui::SameLine(0, kSpacing);
    {
        ScopedFont font(font_at(kArchiveNameSize));
        ImGui::AlignTextToFramePadding();
        // The name gets what lies between the cursor and the right group, less one spacing, with a
        // minimum of 1. With a right edge of 400, the cursor at 60 and a group of 120, that is 400
        // − 60 − 120 − 6 = 214.
        const float width = right_edge - ImGui::GetCursorPosX() - group.width() - kSpacing;
        ellipsis_text(app.archive_name, app.palette.text, std::max(1.0f, width));
        probe::item("left.archive_name");
    }
    ImGui::SameLine(0, kSpacing);
    header_right_group(app, group, right_edge);
}

}  // namespace

// An enum value not listed here yields "?".
std::string_view format_badge(ArchiveFormat format) {
    switch (format) {
        case ArchiveFormat::Zip: return "Z";
        case ArchiveFormat::SevenZ: return "7";
        case ArchiveFormat::Rar: return "R";
        case ArchiveFormat::Tar: return "T";
        case ArchiveFormat::TarGz: return "G";
        case ArchiveFormat::TarBz2: return "B";
        case ArchiveFormat::TarXz: return "X";
        case ArchiveFormat::TarZst: return "S";
    }
    return "?";
}

std::string archive_summary_text(const KorvanApp& app) {
    return std::string(format_badge(app.archive_format)) + "  |  " + byte_size_text(app.total_bytes) + "  →  " +
           byte_size_text(app.total_compressed);
}

// A last component that is empty, "." or ".." gives an empty string; others are converted from
// their native bytes with `lossy_utf8`.
std::string recent_item_name(const fs::path& path) {
    const fs::path name = path.filename();
    if (name.empty() || name == "." || name == "..") return {};
    return lossy_utf8(name.native());
}

// While no archive is open the comparison is false, so every item shows in `text`.
Rgba recent_item_colour(const KorvanApp& app, const fs::path& path) {
    return app.archive_path == path ? app.palette.accent : app.palette.text;
}

void render_left_fs_pane(KorvanApp& app) { render_fs_pane(app, kLeftPaneKind); }

void render_left_pane(KorvanApp& app) {
    header_row(app);
    if (app.archive_path) {
        ScopedFont font(font_at(kSummarySize));
        ScopedColor colour(ImGuiCol_Text, to_u32(app.palette.text_secondary));
        ImGui::TextUnformatted(display_text(archive_summary_text(app)).c_str());
        probe::item("left.summary");
    }
    ImGui::Spacing();
    ImGui::Separator();
    ImGui::Spacing();
    // Folder mode returns before the entry list, so only one of the two fills the rest of the
    // pane.
    if (app.left_pane_shows_fs) return render_left_fs_pane(app);
    render_file_list_with_height(app);
}

}  // namespace korvan
