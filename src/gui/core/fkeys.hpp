// Function-key file operations (F2 to F8), run on the user-interface thread.
#pragma once

#include <cstddef>

#include "gui/app.hpp"

namespace korvan {

void fkey_add(KorvanApp& app);
void fkey_view(KorvanApp& app);
void fkey_edit(KorvanApp& app);
void fkey_copy(KorvanApp& app);
void fkey_move(KorvanApp& app);
void fkey_new_folder(KorvanApp& app);
void fkey_delete(KorvanApp& app);

}  // namespace korvan
