// RAII guards for every ImGui Begin/End and Push/Pop pair.
//
// Views use these instead of bare pairs, so an exception thrown while drawing
// unwinds the toolkit's stacks; the frame guard then finds them balanced.
//
//   if (ScopedWindow w("Confirm Delete", nullptr, flags); w) { ... }
//   ScopedColor text(ImGuiCol_Text, colour);
//   if (ScopedTable t("files", 3, flags); t) { ... }
#pragma once

#include <imgui.h>

#include <exception>

namespace korvan {

namespace detail {
// Pops what the current window still holds above its Begin (fonts, colours,
// style vars, IDs, tables, groups, disabled blocks), for a window closed by
// an exception while bare pushes were open inside it.
void recover_current_window();

// Whether a guard made while `exceptions` were in flight is being destroyed by a new one.
inline bool unwinding(int exceptions) { return std::uncaught_exceptions() > exceptions; }
}  // namespace detail

class ScopedWindow {
public:
    ScopedWindow(const char* name, bool* open = nullptr, ImGuiWindowFlags flags = 0)
        : visible_(ImGui::Begin(name, open, flags)) {}
    ~ScopedWindow() {
        if (detail::unwinding(exceptions_)) detail::recover_current_window();
        ImGui::End();  // End is due whatever Begin returned
    }
    ScopedWindow(const ScopedWindow&) = delete;
    ScopedWindow& operator=(const ScopedWindow&) = delete;
    explicit operator bool() const { return visible_; }

private:
    int exceptions_ = std::uncaught_exceptions();
    bool visible_;
};

class ScopedChild {
public:
    ScopedChild(const char* id, ImVec2 size = {0, 0}, bool border = false, ImGuiWindowFlags flags = 0)
        : visible_(ImGui::BeginChild(id, size, border, flags)) {}
    ScopedChild(ImGuiID id, ImVec2 size = {0, 0}, bool border = false, ImGuiWindowFlags flags = 0)
        : visible_(ImGui::BeginChild(id, size, border, flags)) {}
    ~ScopedChild() {
        if (detail::unwinding(exceptions_)) detail::recover_current_window();
        ImGui::EndChild();  // EndChild is due whatever BeginChild returned
    }
    ScopedChild(const ScopedChild&) = delete;
    ScopedChild& operator=(const ScopedChild&) = delete;
    explicit operator bool() const { return visible_; }

private:
    int exceptions_ = std::uncaught_exceptions();
    bool visible_;
};

// Guards for pairs whose End is due only when Begin returned true.
template <void (*End)()>
class ScopedIf {
public:
    explicit ScopedIf(bool began) : began_(began) {}
    ~ScopedIf() {
        if (began_) End();
    }
    ScopedIf(const ScopedIf&) = delete;
    ScopedIf& operator=(const ScopedIf&) = delete;
    explicit operator bool() const { return began_; }

private:
    bool began_;
};

struct ScopedTable : ScopedIf<&ImGui::EndTable> {
    ScopedTable(const char* id, int columns, ImGuiTableFlags flags = 0, ImVec2 outer = {0, 0},
                float inner_width = 0.0f)
        : ScopedIf(ImGui::BeginTable(id, columns, flags, outer, inner_width)) {}
};
struct ScopedPopup : ScopedIf<&ImGui::EndPopup> {
    explicit ScopedPopup(const char* id, ImGuiWindowFlags flags = 0) : ScopedIf(ImGui::BeginPopup(id, flags)) {}
};
struct ScopedPopupContextItem : ScopedIf<&ImGui::EndPopup> {
    explicit ScopedPopupContextItem(const char* id = nullptr,
                                    ImGuiPopupFlags flags = ImGuiPopupFlags_MouseButtonRight)
        : ScopedIf(ImGui::BeginPopupContextItem(id, flags)) {}
};
struct ScopedPopupModal : ScopedIf<&ImGui::EndPopup> {
    ScopedPopupModal(const char* name, bool* open = nullptr, ImGuiWindowFlags flags = 0)
        : ScopedIf(ImGui::BeginPopupModal(name, open, flags)) {}
};
struct ScopedMenuBar : ScopedIf<&ImGui::EndMenuBar> {
    ScopedMenuBar() : ScopedIf(ImGui::BeginMenuBar()) {}
};
struct ScopedMenu : ScopedIf<&ImGui::EndMenu> {
    explicit ScopedMenu(const char* label, bool enabled = true) : ScopedIf(ImGui::BeginMenu(label, enabled)) {}
};
struct ScopedCombo : ScopedIf<&ImGui::EndCombo> {
    ScopedCombo(const char* label, const char* preview, ImGuiComboFlags flags = 0)
        : ScopedIf(ImGui::BeginCombo(label, preview, flags)) {}
};

// Guards for pairs that always pop.
template <void (*Pop)()>
class ScopedPop {
public:
    ScopedPop() = default;
    ~ScopedPop() { Pop(); }
    ScopedPop(const ScopedPop&) = delete;
    ScopedPop& operator=(const ScopedPop&) = delete;
};

inline void pop_one_color() { ImGui::PopStyleColor(1); }
inline void pop_one_style_var() { ImGui::PopStyleVar(1); }

struct ScopedFont : ScopedPop<&ImGui::PopFont> {
    explicit ScopedFont(ImFont* font) { ImGui::PushFont(font); }
};
struct ScopedColor : ScopedPop<&pop_one_color> {
    ScopedColor(ImGuiCol idx, ImU32 colour) { ImGui::PushStyleColor(idx, colour); }
    ScopedColor(ImGuiCol idx, const ImVec4& colour) { ImGui::PushStyleColor(idx, colour); }
};
struct ScopedStyleVar : ScopedPop<&pop_one_style_var> {
    ScopedStyleVar(ImGuiStyleVar idx, float value) { ImGui::PushStyleVar(idx, value); }
    ScopedStyleVar(ImGuiStyleVar idx, ImVec2 value) { ImGui::PushStyleVar(idx, value); }
};
struct ScopedId : ScopedPop<&ImGui::PopID> {
    explicit ScopedId(const char* id) { ImGui::PushID(id); }
    explicit ScopedId(const void* id) { ImGui::PushID(id); }
    explicit ScopedId(int id) { ImGui::PushID(id); }
};
struct ScopedItemWidth : ScopedPop<&ImGui::PopItemWidth> {
    explicit ScopedItemWidth(float width) { ImGui::PushItemWidth(width); }
};
struct ScopedTextWrap : ScopedPop<&ImGui::PopTextWrapPos> {
    explicit ScopedTextWrap(float wrap_x = 0.0f) { ImGui::PushTextWrapPos(wrap_x); }
};
struct ScopedGroup : ScopedPop<&ImGui::EndGroup> {
    ScopedGroup() { ImGui::BeginGroup(); }
};
struct ScopedTooltip : ScopedPop<&ImGui::EndTooltip> {
    ScopedTooltip() { ImGui::BeginTooltip(); }
};
struct ScopedDisabled : ScopedPop<&ImGui::EndDisabled> {
    explicit ScopedDisabled(bool disabled = true) { ImGui::BeginDisabled(disabled); }
};
struct ScopedClipRect : ScopedPop<&ImGui::PopClipRect> {
    ScopedClipRect(ImVec2 min, ImVec2 max, bool intersect = true) { ImGui::PushClipRect(min, max, intersect); }
};

}  // namespace korvan
