/*
 * Moves finished worker results into the app once per frame. poll_background_results first
 * releases retired preview textures. It then takes at most one job result, the one whose slot
 * matches the current state (Loading, Extracting, Compressing, Testing or Editing), followed by
 * finished left-behind and file jobs and then the image and text previews. Each take turns a
 * failed result into an error toast or a preview error, and a success into the next state. Workers
 * cannot wake the window, so it finally asks for another frame while anything is still pending.
 */
#include "gui/window/polling.hpp"

#include <algorithm>
#include <string>

#include "gui/core/close_actions.hpp"
#include "gui/core/file_jobs.hpp"
#include "gui/core/jobs.hpp"
#include "gui/core/launchers.hpp"
#include "gui/core/toasts.hpp"
#include "gui/preview/preview_launchers.hpp"
#include "gui/window/frame.hpp"

namespace korvan {
namespace {

constexpr std::size_t kMaxRecentArchives = 10;
constexpr std::chrono::milliseconds kPreviewPollFrame{16};
// Jobs whose view was left still end their records and show their toasts.
constexpr std::chrono::milliseconds kLeftJobPollFrame{200};
// A copy's toast comes soon after the copy ends.
constexpr std::chrono::milliseconds kFileJobPollFrame{50};

// Moves `path` to the front without duplicates. Example: with [a, b, c] and b opened, the erase
// gives [a, c] and the insert [b, a, c]; an eleventh distinct path drops the last, oldest one.
void remember_recent(KorvanApp& app, const fs::path& path) {
    auto& recent = app.recent_archives;
    std::erase(recent, path);  // path equality compares component by component
    recent.insert(recent.begin(), path);
    if (recent.size() > kMaxRecentArchives) recent.resize(kMaxRecentArchives);
}

void take_open(KorvanApp& app) {
    auto taken = app.open_slot.take();
    // Nothing finished yet: the state stays Loading and the slot is tried again next frame.
    if (!taken) return;
    // A failed open is both toasted and kept as the Error state's message.
    if (!*taken) {
        add_toast(app, Toast::error("Open failed: " + taken->error(), app.seams.now()));
        app.state = state::Error{std::move(taken->error())};
        return;
    }
    OpenResult& opened = **taken;
    // Totals are rebuilt from zero for the new archive; directories add no file, and entries of
    // unknown size add 0 bytes.
    app.total_files = 0;
    app.total_bytes = 0;
    app.total_compressed = 0;
    for (const auto& entry : opened.entries) {
        if (!entry.is_dir) ++app.total_files;
        app.total_bytes += entry.size.value_or(0);
        app.total_compressed += entry.compressed_size.value_or(0);
    }
    app.archive_format = opened.format;
    app.archive_identity = opened.identity;
    remember_recent(app, opened.path);
    // Entries and names are moved into Browsing, so `opened` must not be read after this.
    app.state = state::Browsing{std::move(opened.entries), {}, {}, {}, std::move(opened.names)};
}

void complete_job(KorvanApp& app, const JobEnd& end) { complete_current_job(app, end.duration, end.speed, end.bytes); }

// The totals a worker listed before extracting, taken before its result.
void take_totals(KorvanApp& app) {
    // An empty or failed totals slot leaves the totals already held in place.
    auto totals = app.totals_slot.take();
    if (!totals || !*totals) return;
    app.total_files = (*totals)->files;
    app.total_bytes = (*totals)->bytes;
    app.archive_format = (*totals)->format;
    note_job_bytes(app, app.extract_slot, app.total_bytes);
}

void take_extract(KorvanApp& app) {
    // Totals are taken before the result, so an extract that finishes in the same frame still ends
    // with its totals.
    take_totals(app);
    auto taken = app.extract_slot.take();
    if (!taken) return;
    if (!*taken) return handle_task_error(app, "Extract", taken->error());
    const double seconds = **taken;
    // extract_end is given the byte total set by take_totals just above, together with the elapsed
    // seconds.
    complete_job(app, extract_end(seconds, app.total_bytes));
    app.state = state::ExtractDone{seconds};
}

void take_compress(KorvanApp& app) {
    auto taken = app.compress_slot.take();
    if (!taken) return;
    if (!*taken) return handle_task_error(app, "Compress", taken->error());
    CompressResult& result = **taken;
    // compress_end reads `result` before it is moved into the state on the next line.
    complete_job(app, compress_end(result));
    app.state = state::CompressDone{std::move(result)};
}

void take_test(KorvanApp& app) {
    auto taken = app.test_slot.take();
    if (!taken) return;
    if (!*taken) return handle_task_error(app, "Test", taken->error());
    // test_end reads the value before it is moved into TestDone.
    complete_job(app, test_end(**taken));
    app.state = state::TestDone{std::move(**taken)};
}

void take_edit(KorvanApp& app) {
    auto taken = app.edit_slot.take();
    if (!taken) return;
    if (!*taken) {
        app.pending_close.reset();  // the action waited for a success that did not come
        app.quit_after_edit = false;  // the failure is shown instead
        return handle_task_error(app, "Edit", taken->error());
    }
    // On success a waiting quit is requested, then either the close action that waited runs, or
    // the edited archive is reopened to show its new contents.
    add_toast(app, Toast::info("Archive updated successfully", app.seams.now()));
    // The exchange clears the flag, so the close is requested only once.
    if (std::exchange(app.quit_after_edit, false)) request_window_close();
    if (auto waiting = std::exchange(app.pending_close, std::nullopt)) {
        execute_close_action_no_ctx(app, std::move(*waiting));
    } else if (app.archive_path) {
        open_archive(app, fs::path(*app.archive_path));
    }
}

void take_job_result(KorvanApp& app) {
    // A quit waits only for the edit in view.
    if (!std::holds_alternative<state::Editing>(app.state)) app.quit_after_edit = false;
    // Only the slot of the current state is read; a result in any other slot stays there until its
    // state comes.
    if (std::holds_alternative<state::Loading>(app.state)) return take_open(app);
    if (std::holds_alternative<state::Extracting>(app.state)) return take_extract(app);
    if (std::holds_alternative<state::Compressing>(app.state)) return take_compress(app);
    if (std::holds_alternative<state::Testing>(app.state)) return take_test(app);
    if (std::holds_alternative<state::Editing>(app.state)) return take_edit(app);
}

// A preview result is kept only while it belongs to what is selected now.
bool belongs_to_selection(const PreviewState& preview, std::size_t index) {
    // A file-system preview has no entry index, so only results tagged kNoEntryIndex belong to it.
    if (preview.fs_path) return index == kNoEntryIndex;
    return preview.entry_index == index;
}

void take_image_preview(KorvanApp& app) {
    auto taken = take_image_preview_result(app);
    if (!taken) return;
    if (!*taken) {
        app.preview.error = "Preview failed: " + taken->error();
        return;
    }
    ImagePreviewData& data = **taken;
    // A result for an entry no longer selected is dropped before any texture is uploaded.
    if (!belongs_to_selection(app.preview, data.entry_index)) return;
    std::unique_ptr<Texture> texture;
    // Without an upload seam the preview keeps its name and size but has no texture.
    if (app.seams.upload_texture) texture = app.seams.upload_texture("preview_" + std::to_string(data.entry_index), data);
    replace_preview_image(app.preview,
                          ImagePreview{std::move(texture), std::move(data.name), data.entry_index, data.width, data.height});
}

void take_text_preview(KorvanApp& app) {
    auto taken = take_text_preview_result(app);
    if (!taken) return;
    if (!*taken) {
        app.preview.error = std::move(taken->error());
        return;
    }
    TextPreviewData& data = **taken;
    if (!belongs_to_selection(app.preview, data.entry_index)) return;
    app.preview.text = TextPreview{std::move(data.content), std::move(data.name), data.entry_index};
}

}  // namespace

void poll_background_results(KorvanApp& app) {
    release_retired_textures(app.preview);
    take_job_result(app);
    collect_left_jobs(app);
    collect_file_jobs(app);
    take_image_preview(app);
    take_text_preview(app);
    // Workers cannot wake the window: keep frames coming until they are taken.
    if (preview_work_pending(app.preview)) request_frame_within(kPreviewPollFrame);
    // The frame comes at the earliest of these requests: 16 ms while previews are pending, 50 ms
    // with file jobs and 200 ms with left jobs.
    if (!app.running_jobs.empty()) request_frame_within(kLeftJobPollFrame);
    if (!app.file_jobs.empty()) request_frame_within(kFileJobPollFrame);
}

}  // namespace korvan
