// The views that end a compression or a failed piece of work: compress done
// (statistics and "Done") and the error view (the message and the ways back).
#pragma once

#include <string>
#include <string_view>

#include "gui/app.hpp"
#include "gui/window/progress_views.hpp"
#include "gui/window/status_disc.hpp"

namespace korvan {

// Draws the CompressDone state's result; nothing in any other state. "Done"
// returns the whole application to its start state.
void render_compress_done(KorvanApp& app);

// The error view for `message`. "Back to Archive" (only with an archive path)
// opens that archive again; "Home" shows the drop zone, keeping jobs, toasts,
// the recent list, panes and theme.
void render_error(KorvanApp& app, const std::string& message);

// The top of every result view: empty space (a share of the height), the
// status disc, 16 px, the title at 18 pt and 8 px below it.
void result_heading(CenteredColumn& column, const Palette& palette, Outcome outcome, float top_share,
                    std::string_view title);

// "{files} files  |  {original} >> {compressed} ({ratio}%)  |  {s}s  |  {speed}/s"
std::string compress_done_stats(const CompressResult& result);

}  // namespace korvan
