/*
 * Draws the forms' one-line fields with a 12-pt font and 4-by-2 frame padding, and wipes the
 * toolkit's edit state for a field. text_field lets ImGui resize the caller's std::string through
 * grow_string, while secret_field edits a SecretText buffer of fixed capacity. ImGui keeps a
 * single InputTextState for one field at a time, so forget_field_edits acts only when that state
 * belongs to `id`.
 */
#include "gui/widgets/text_field.hpp"

#include <imgui_internal.h>
#include <string.h>  // explicit_bzero

#include "gui/platform/fonts.hpp"
#include "gui/widgets/scoped.hpp"

namespace korvan {
namespace {

constexpr float kFieldFont = 12.0f;
const ImVec2 kFieldPadding{4, 2};

int grow_string(ImGuiInputTextCallbackData* data) {
    if (data->EventFlag == ImGuiInputTextFlags_CallbackResize) {
        auto* text = static_cast<std::string*>(data->UserData);
        text->resize(static_cast<std::size_t>(data->BufTextLen));
        // Resizing may reallocate the string, so Buf must point at its storage again before ImGui
        // writes the rest of the text.
        data->Buf = text->data();
    }
    return 0;
}

template <class T>
void wipe_vector(ImVector<T>& v) {
    if (v.Data != nullptr) ::explicit_bzero(v.Data, static_cast<std::size_t>(v.Capacity) * sizeof(T));
}

}  // namespace

bool text_field(const char* id, std::string& text, float width) {
    ScopedFont font(font_at(kFieldFont));
    ScopedStyleVar padding(ImGuiStyleVar_FramePadding, kFieldPadding);
    ImGui::SetNextItemWidth(width);
    // The size passed counts one byte past capacity(), for the terminator std::string always keeps
    // there.
    return ImGui::InputText(id, text.data(), text.capacity() + 1, ImGuiInputTextFlags_CallbackResize, grow_string,
                            &text);
}

bool secret_field(const char* id, SecretText& text, float width) {
    ScopedFont font(font_at(kFieldFont));
    ScopedStyleVar padding(ImGuiStyleVar_FramePadding, kFieldPadding);
    ImGui::SetNextItemWidth(width);
    return ImGui::InputText(id, text.data(), SecretText::capacity(), ImGuiInputTextFlags_Password);
}

void forget_field_edits(ImGuiID id, bool force) {
    ImGuiContext* context = ImGui::GetCurrentContext();
    if (context == nullptr || id == 0) return;
    ImGuiInputTextState& edit = context->InputTextState;
    if (edit.ID != id) return;
    // While the field is active ImGui still reads this state. Without force it is left alone; with
    // force the edit is ended first.
    if (context->ActiveId == id) {
        if (!force) return;
        ImGui::ClearActiveID();
    }
    wipe_vector(edit.TextW);
    wipe_vector(edit.TextA);
    wipe_vector(edit.InitialTextA);
    ::explicit_bzero(&edit.Stb, sizeof edit.Stb);
    edit.CurLenW = edit.CurLenA = 0;
    edit.TextAIsValid = false;
    edit.ID = 0;  // the next edit starts afresh from the field's own buffer
}

}  // namespace korvan
