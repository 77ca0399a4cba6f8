// The compression form: the central view of CompressSetup.
//
// Header, preset picker, six cards (input, output, compression, split,
// encryption, metadata) and the button row. Controls write into the state in
// the frame they change; the dialog requests, "Generate Password", "Create
// Archive" and "Cancel" are carried out after the form is drawn.
#pragma once

#include "gui/app.hpp"

namespace korvan {

// Draws the form of the current CompressSetup state; nothing in any other state.
void render_compress_setup(KorvanApp& app);

// "Create Archive": starts the compress job from the form, or shows the toast
// that says why it cannot start (the form then stays).
void create_archive_from_form(KorvanApp& app);

// Overwrites the toolkit's copies of the password fields, ending an edit in
// progress; called while the form is not shown, so nothing typed there
// outlives the form.
void forget_password_edits();

}  // namespace korvan
