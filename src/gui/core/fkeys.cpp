#include "gui/core/fkeys.hpp"

namespace korvan {

void fkey_add(KorvanApp&) {}
void fkey_view(KorvanApp&) {}
void fkey_edit(KorvanApp&) {}
void fkey_copy(KorvanApp&) {}
void fkey_move(KorvanApp&) {}
void fkey_new_folder(KorvanApp&) {}
void fkey_delete(KorvanApp&) {}

}  // namespace korvan
