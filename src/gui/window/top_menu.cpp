/*
 * Describes the menu bar as constant tables of titled items, each naming a MenuCommand, and draws
 * them with the toolkit's menu bar. render_top_menu walks kMenus, draws the open menu's items
 * through draw_items and remembers the command clicked. Only after every menu is drawn does it
 * pass that command to run_menu_command. That function turns the command into a change on the app,
 * such as a pending dialog, a pane focus, a theme or a close action.
 */
#include "gui/window/top_menu.hpp"

#include <imgui.h>

#include <array>
#include <cmath>
#include <optional>
#include <string>

#include "gui/core/close_actions.hpp"
#include "gui/core/launchers.hpp"
#include "gui/core/toasts.hpp"
#include "gui/platform/glyphs.hpp"
#include "gui/widgets/probe.hpp"
#include "gui/widgets/scoped.hpp"
#include "gui/widgets/theme.hpp"
#include "gui/window/frame.hpp"

namespace korvan {
namespace {

using enum MenuCommand;

// A default item; draw_items treats its empty text as a separator line.
constexpr MenuItem kSeparator{};

constexpr std::array<MenuItem, 6> kFileMenu{{
    {"📂 Open Archive...", OpenArchive},
    {"✚ New Archive...", NewArchive},
    kSeparator,
    {"💾 Save", Save},
    {"🚪 Close Archive", CloseArchive},
    {"❌ Quit", Quit},
}};

// Every Edit item maps to Inert, so clicking one does nothing.
constexpr std::array<MenuItem, 5> kEditMenu{{
    {"✂️ Cut", Inert},
    {"📋 Copy", Inert},
    {"📌 Paste", Inert},
    kSeparator,
    {"🗑️ Delete", Inert},
}};

constexpr std::array<MenuItem, 5> kArchiveMenu{{
    {"⇩ Extract...", Extract},
    {"✚ Add Items...", AddItems},
    {"✓ Test Archive", TestArchive},
    kSeparator,
    {"ⓘ Archive Info", ArchiveInfo},
}};

constexpr std::array<MenuItem, 7> kViewMenu{{
    {"◀ Focus Archive Pane", FocusArchivePane},
    {"▶ Focus Filesystem Pane", FocusFilesystemPane},
    {"📊 Show Job Queue", ToggleJobQueue},
    kSeparator,
    {"◑ Toggle Theme", ToggleTheme},
    {"☀ Light Theme", LightTheme},
    {"☾ Dark Theme", DarkTheme},
}};

constexpr std::array<MenuItem, 2> kHelpMenu{{
    {"❓ Korvan Help", Inert},
    {"ℹ️ About Korvan", Inert},
}};

const std::array<Menu, 5> kMenus{{
    {"File", kFileMenu},
    {"Edit", kEditMenu},
    {"Archive", kArchiveMenu},
    {"View", kViewMenu},
    {"Help", kHelpMenu},
}};

// Only the Browsing state holds pending edits; every other state counts as having none.
bool has_pending_edits(const KorvanApp& app) {
    const auto* browsing = std::get_if<state::Browsing>(&app.state);
    return browsing != nullptr && !browsing->pending_edits.empty();
}

// Queued edits are asked about first; edits being written are waited for,
// and the view says so.
void quit(KorvanApp& app) {
    // With edits queued, quitting goes through the close confirmation. In the Editing state the
    // quit waits, marked by quit_after_edit. Otherwise the window is asked to close at once.
    if (has_pending_edits(app)) return confirm_or_execute_close(app, close_action::Quit{});
    if (std::holds_alternative<state::Editing>(app.state)) {
        app.quit_after_edit = true;
        return;
    }
    request_window_close();
}

// Used when Extract or Test is chosen from the menu with no archive open; the toolbar disables
// those buttons instead.
void warn_no_archive(KorvanApp& app) { add_toast(app, Toast::warn("No archive open", app.seams.now())); }

// Draws the items of one menu; returns the command of the item clicked.
std::optional<MenuCommand> draw_items(std::span<const MenuItem> items) {
    std::optional<MenuCommand> clicked;
    for (const MenuItem& item : items) {
        // Empty text marks a separator, which is drawn as a line and records no probe.
        if (item.text.empty()) {
            ImGui::Separator();
            continue;
        }
        // If more than one item reports a click, the last one wins.
        if (ImGui::MenuItem(display_text(item.text).c_str())) clicked = item.command;
        // The probe name is the item's raw text, emoji included.
        probe::item(item.text);
    }
    return clicked;
}

}  // namespace

std::span<const Menu> top_menus() { return kMenus; }

// The bar: a child window of the panel with the toolkit's menu bar, so
// titles lay out flat from the left and their menus open below them.
void render_top_menu(KorvanApp& app) {
    constexpr ImGuiWindowFlags kFlags = ImGuiWindowFlags_MenuBar | ImGuiWindowFlags_NoScrollbar |
                                        ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NoBackground;
    // The bar is one row high, centred in the panel; the panel's own fill shows through.
    const float height = ImGui::GetFrameHeight();
    const ImVec2 at = ImGui::GetCursorScreenPos();
    // Centres the bar vertically: with 40 of room and a 22-high bar the cursor moves down 9,
    // floored to a whole pixel.
    ImGui::SetCursorScreenPos({at.x, std::floor(at.y + (ImGui::GetContentRegionAvail().y - height) / 2)});
    // A transparent bar fill and no frame border leave only the panel's fill behind the titles.
    ScopedColor bar_fill(ImGuiCol_MenuBarBg, IM_COL32(0, 0, 0, 0));
    ScopedStyleVar no_outline(ImGuiStyleVar_FrameBorderSize, 0.0f);
    ScopedChild bar("##korvan.menus", {0, height}, false, kFlags);
    ScopedMenuBar menu_bar;
    if (!menu_bar) return;
    std::optional<MenuCommand> clicked;
    for (const Menu& menu : kMenus) {
        const std::string title(menu.title);
        ScopedMenu open(title.c_str());
        if (!open) {
            // A closed menu's title is probed as "menu.<title>"; an open menu records the area of
            // its window instead.
            probe::item("menu." + title);  // once open, the last item is the menu's window
            continue;
        }
        probe::area("menu." + title + ".open", ImGui::GetWindowPos(),
                    {ImGui::GetWindowPos().x + ImGui::GetWindowWidth(), ImGui::GetWindowPos().y + ImGui::GetWindowHeight()});
        if (auto command = draw_items(menu.items)) clicked = command;
    }
    // Running the command after the loop keeps state changes out of the middle of drawing the
    // menus.
    if (clicked) run_menu_command(app, *clicked);
}

void run_menu_command(KorvanApp& app, MenuCommand command) {
    switch (command) {
        case Inert:
            return;
        case OpenArchive:
            app.pending_dialog = dialog::OpenArchives{};
            return;
        case NewArchive:
        case AddItems:
            app.pending_dialog = dialog::CompressFiles{};
            return;
        case Save:
            // Save hands over to start_edit.
            start_edit(app);
            return;
        case CloseArchive:
            confirm_or_execute_close(app, close_action::CloseArchive{});
            return;
        case Quit:
            return quit(app);
        case Extract:
            // Without an open archive, Extract and Test show a warning toast instead of acting.
            if (!app.archive_path) return warn_no_archive(app);
            confirm_or_execute_close(app, close_action::ExtractArchive{*app.archive_path, std::nullopt});
            return;
        case TestArchive:
            if (!app.archive_path) return warn_no_archive(app);
            confirm_or_execute_close(app, close_action::TestArchive{});
            return;
        // ArchiveInfo shares FocusArchivePane's action and only focuses the archive pane.
        case ArchiveInfo:
        case FocusArchivePane:
            app.right_pane_focused = false;
            return;
        case FocusFilesystemPane:
            app.right_pane_focused = true;
            return;
        case ToggleJobQueue:
            app.show_job_queue = !app.show_job_queue;
            return;
        case ToggleTheme:
            set_theme(app, !app.dark_mode);
            return;
        case LightTheme:
            set_theme(app, false);
            return;
        case DarkTheme:
            set_theme(app, true);
            return;
    }
}

}  // namespace korvan
