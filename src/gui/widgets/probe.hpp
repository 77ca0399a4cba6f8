// Item rectangles under stable names, for tests that click or measure widgets.
//
// Views call `probe::item("drop.open_button")` right after the widget; tests
// install a Recorder for the frame and read the rectangles afterwards. Without
// a recorder (the application) a call costs one pointer test.
//
//   probe::Recorder rec;  probe::ScopedRecorder on(rec);
//   ... draw a frame ...
//   rec.items.at("drop.open_button").center()
#pragma once

#include <imgui.h>

#include <map>
#include <string>
#include <string_view>

namespace korvan::probe {

struct Rect {
    ImVec2 min, max;
    ImVec2 center() const { return {(min.x + max.x) * 0.5f, (min.y + max.y) * 0.5f}; }
    float width() const { return max.x - min.x; }
    float height() const { return max.y - min.y; }
};

struct Recorder {
    std::map<std::string, Rect, std::less<>> items;  // the last frame's rectangle per name
    std::map<std::string, int, std::less<>> hits;    // how many times each name was recorded
    bool has(std::string_view name) const { return items.find(name) != items.end(); }
};

namespace detail {
inline Recorder* current = nullptr;
void record(std::string_view name, Rect rect);
}  // namespace detail

// Records the last submitted item's rectangle.
inline void item(std::string_view name) {
    if (detail::current != nullptr) detail::record(name, {ImGui::GetItemRectMin(), ImGui::GetItemRectMax()});
}

// Records an area drawn with the painter rather than as an item.
inline void area(std::string_view name, ImVec2 min, ImVec2 max) {
    if (detail::current != nullptr) detail::record(name, {min, max});
}

// Installs a recorder for its lifetime.
class ScopedRecorder {
public:
    explicit ScopedRecorder(Recorder& recorder) : previous_(detail::current) { detail::current = &recorder; }
    ~ScopedRecorder() { detail::current = previous_; }
    ScopedRecorder(const ScopedRecorder&) = delete;
    ScopedRecorder& operator=(const ScopedRecorder&) = delete;

private:
    Recorder* previous_;
};

}  // namespace korvan::probe
