/*
 * Finds where the real window draws its controls by drawing the same application headless at
 * 1000×640 with the start style, then reading the probe's rectangle for a control's name. Each
 * helper builds a fresh headless frame and a twin application whose platform is a shared fake and
 * whose background jobs are dropped. Menu and form places come from replaying clicks on the
 * headless frame before the last read.
 */
#include "window/window_twin.hpp"

#include <gtest/gtest.h>

#include "gui/core/startup.hpp"
#include "gui_support/fake_platform.hpp"

namespace korvan::test {

std::unique_ptr<HeadlessUi> like_the_window() {
    auto ui = std::make_unique<HeadlessUi>(ImVec2{1000, 640});
    apply_start_style(ImGui::GetStyle());
    return ui;
}

KorvanApp twin_app() {
    // Static so the pointer stored in every returned app stays valid; all twins share this one
    // fake platform.
    static FakePlatform platform;
    KorvanApp app;
    app.seams.platform = &platform;
    // Spawned jobs are discarded, so nothing started by a frame runs on another thread.
    app.seams.spawn = [](std::function<void()>) {};
    return app;
}

namespace {

probe::Rect drawn_place(HeadlessUi& ui, KorvanApp& app, std::string_view name) {
    ui.app_frame(app);  // what the last click opened has its place from this frame on
    ui.app_frame(app);
    const auto found = ui.probe().items.find(name);
    // A missing name fails the test but returns an empty rectangle so the caller can go on.
    if (found == ui.probe().items.end()) {
        ADD_FAILURE() << "nothing drawn as " << name;
        return {};
    }
    return found->second;
}

}  // namespace

probe::Rect place_in(KorvanApp& app, std::string_view name) { return drawn_place(*like_the_window(), app, name); }

probe::Rect menu_item_place(std::string_view title, std::string_view item) {
    auto ui = like_the_window();
    KorvanApp app = twin_app();
    const probe::Rect bar_title = drawn_place(*ui, app, "menu." + std::string(title));
    // Clicking the title's centre opens the menu; the next two frames give its items their places.
    ui->click_app(bar_title.center(), app);
    return drawn_place(*ui, app, item);
}

FormPlaces compress_form_places(const std::vector<std::filesystem::path>& files, std::size_t preset) {
    auto window = like_the_window();
    HeadlessUi& ui = *window;
    KorvanApp app = twin_app();
    app.state = make_compress_setup(files);
    FormPlaces places;
    places.input_card = drawn_place(ui, app, "form.card.input");
    places.preset = drawn_place(ui, app, "form.preset");
    ui.click_app(places.preset.center(), app);
    places.preset_item = drawn_place(ui, app, "form.preset.item" + std::to_string(preset));
    ui.click_app(places.preset_item.center(), app);
    // One more frame after the choice, so the password field is drawn or not as the chosen preset
    // decides.
    ui.app_frame(app);
    if (const auto password = ui.probe().items.find("form.password"); password != ui.probe().items.end()) {
        places.password = password->second;
    }
    // The wheel acts on what is under the mouse, so the pointer is put over the form before
    // scrolling it to its end.
    ui.move_mouse({500, 400});
    ui.wheel(-kFormWheelSteps);
    places.create = drawn_place(ui, app, "form.create");
    return places;
}

}  // namespace korvan::test
