// Where the real window draws its controls: the same frames drawn headless at
// the window's size, with the same fonts and style, in a state like the
// window's. Positions are relative to the window's top-left corner.
//
//   KorvanApp twin = twin_app();
//   twin.state = state::TestDone{...};
//   const probe::Rect done = place_in(twin, "test.done0");
//   const probe::Rect item = menu_item_place("Archive", "✓ Test Archive");
#pragma once

#include <filesystem>
#include <memory>
#include <string_view>
#include <vector>

#include "gui/app.hpp"
#include "gui/widgets/probe.hpp"
#include "gui_support/headless_ui.hpp"

namespace korvan::test {

// A headless frame set up as the application's window is.
std::unique_ptr<HeadlessUi> like_the_window();

// An application value whose frames reach no real program, thread or texture.
KorvanApp twin_app();

// The place of `name` once `app` has been drawn a few frames (lists and
// windows opened by the state have their places from the second frame on).
// Fails the test, and gives an empty rectangle, when nothing draws it.
probe::Rect place_in(KorvanApp& app, std::string_view name);

// The place of a menu's item: its title clicked, then the open menu drawn.
probe::Rect menu_item_place(std::string_view title, std::string_view item);

// Scrolling the form all the way down puts it in the same place whatever the wheel's step.
inline constexpr int kFormWheelSteps = 30;

// The compression form for `files`: the preset box, the chosen preset's item,
// the password field (empty unless the preset encrypts) and, once the form is
// scrolled down by kFormWheelSteps, "Create Archive".
struct FormPlaces {
    probe::Rect input_card, preset, preset_item, password, create;
};
FormPlaces compress_form_places(const std::vector<std::filesystem::path>& files, std::size_t preset);

}  // namespace korvan::test
