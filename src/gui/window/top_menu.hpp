// The menu bar: File, Edit, Archive, View and Help.
//
// Each menu is a table of items, a program text and the command it runs;
// drawing an item and running its command are apart, so the commands are
// tested without frames. The menus never open a native dialog: they leave a
// PendingDialog for the next frame, start jobs or change the state.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "gui/app.hpp"

namespace korvan {

enum class MenuCommand : std::uint8_t {
    Inert,  // the click only closes the menu
    OpenArchive,
    NewArchive,
    Save,
    CloseArchive,
    Quit,
    Extract,
    AddItems,
    TestArchive,
    ArchiveInfo,
    FocusArchivePane,
    FocusFilesystemPane,
    ToggleJobQueue,
    ToggleTheme,
    LightTheme,
    DarkTheme,
};

struct MenuItem {
    std::string_view text;  // empty: a separator
    MenuCommand command = MenuCommand::Inert;
};

struct Menu {
    std::string_view title;
    std::span<const MenuItem> items;
};

// The five menus in bar order.
std::span<const Menu> top_menus();

// What a click on an item does. Quit (also the window's close button) asks
// the host to close the window (see request_window_close), unless queued
// edits make it ask first or edits being written make it wait for them.
// Extract and Test ask about queued edits first, as leaving the archive does.
void run_menu_command(KorvanApp& app, MenuCommand command);

// The bar across the menu-bar panel. Titles are recorded for tests as
// "menu.<title>", items under their text.
void render_top_menu(KorvanApp& app);

}  // namespace korvan
