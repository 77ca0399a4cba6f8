// One-line text fields of the forms: 12-pt text, inner margins 4 by 2, no hint.
#pragma once

#include <imgui.h>

#include <string>

#include "gui/core/secret_text.hpp"

namespace korvan {

// The height of a field: 12-pt text with 2 above and below.
inline constexpr float kTextFieldHeight = 16;

// A field editing `text` in place (the string grows as needed). Returns
// whether the text changed this frame.
bool text_field(const char* id, std::string& text, float width);

// A password field (characters hidden) editing the secret's own buffer.
bool secret_field(const char* id, SecretText& text, float width);

// Overwrites the toolkit's copy of the text last edited in the field `id`
// (the edit buffers and the undo history) once that field is no longer
// being edited; with `force`, also while it is, ending the edit.
void forget_field_edits(ImGuiID id, bool force = false);

}  // namespace korvan
