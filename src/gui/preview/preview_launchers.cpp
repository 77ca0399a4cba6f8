/*
 * Lets preview launchers queue worker closures in per-kind lanes and hands their results to the
 * frame driver. submit stamps each request with the current generation, then starts it on a
 * spawned thread with a fresh slot, or keeps it as the lane's one waiting request. take_result
 * polls the slot, starts the waiting request once the running count falls, and drops results whose
 * generation is no longer current.
 */
#include "gui/preview/preview_launchers.hpp"

#include <exception>
#include <utility>

#include "gui/core/entry_files.hpp"
#include "gui/preview/preview_document_workers.hpp"
#include "gui/preview/preview_workers.hpp"
#include "lib/common/utf8.hpp"

namespace korvan {
namespace {

template <class T>
using Request = typename PreviewLane<T>::Request;

// Nothing may escape a worker thread: a fault becomes the request's error.
template <class T>
SlotResult<T> run_request(const Request<T>& request) noexcept {
    // Checked once before the work begins, so a request superseded while its thread was starting
    // does no work; workers that take the ticket check again themselves.
    if (request.ticket.superseded()) return std::unexpected(std::string(kSupersededPreview));
    try {
        return request.work(request.ticket);
    } catch (const std::exception& e) {
        // An exception with an empty message falls through to the generic text below, as does
        // anything not derived from std::exception.
        if (*e.what() != '\0') return std::unexpected("Internal error: " + std::string(e.what()));
    } catch (...) {
    }
    return std::unexpected(std::string("Internal error during preview"));
}

// The request's worker gets a slot of its own; an older worker still running
// keeps the slot it was given, which nobody polls any more.
template <class T>
void start_request(const Seams& seams, PreviewLane<T>& lane, ResultSlot<T>& slot, Request<T> request) {
    slot = ResultSlot<T>{};
    // Recorded so take_result can tell which request's result the slot will hold.
    lane.slot_generation = request.ticket.generation();
    // The place is taken while the closure is built, before the thread runs, so full() counts this
    // worker at once; it is given back only after put.
    seams.spawn([slot, request = std::move(request), place = std::make_shared<LaneWorkerPlace>(lane.workers)] {
        slot.put(run_request<T>(request));
        place->release();
    });
    lane.running = true;
}

template <class T>
void submit(KorvanApp& app, PreviewLane<T>& lane, ResultSlot<T>& slot, typename PreviewLane<T>::Work work) {
    PreviewState& preview = app.preview;
    // The ticket shares the generation counter, so a later forget_preview marks it superseded
    // while it waits or runs.
    Request<T> request{PreviewTicket(preview.generation, preview.generation->load()), std::move(work)};
    if (lane.full()) {
        // Any earlier waiting request is dropped without ever running; only the newest is worth
        // starting.
        lane.waiting = std::move(request);
        return;
    }
    start_request(app.seams, lane, slot, std::move(request));
}

template <class T>
void start_waiting(const Seams& seams, PreviewLane<T>& lane, ResultSlot<T>& slot) {
    // Still full just after a take is expected: the worker releases its place after put, so a
    // later take_result retries.
    if (!lane.waiting || lane.full()) return;
    auto waiting = std::exchange(lane.waiting, std::nullopt);
    // A request that went stale while it waited is discarded, not started.
    if (!waiting->ticket.superseded()) start_request(seams, lane, slot, std::move(*waiting));
}

template <class T>
std::optional<SlotResult<T>> take_result(KorvanApp& app, PreviewLane<T>& lane, ResultSlot<T>& slot) {
    auto taken = slot.take();
    // Read before start_waiting, which may overwrite slot_generation. E.g. a generation-5 result
    // is taken and a waiting generation-6 request starts: served stays 5, the current generation
    // is 6, so the result is dropped.
    const std::uint64_t served = lane.slot_generation;
    // Cleared only when a result arrived; start_waiting may set it again at once.
    if (taken) lane.running = false;
    start_waiting(app.seams, lane, slot);
    if (!taken || served != app.preview.generation->load()) return std::nullopt;
    return taken;
}

void submit_image(KorvanApp& app, PreviewLane<ImagePreviewData>::Work work) {
    submit(app, app.preview.image_lane, app.preview.image_slot, std::move(work));
}

void submit_text(KorvanApp& app, PreviewLane<TextPreviewData>::Work work) {
    submit(app, app.preview.text_lane, app.preview.text_slot, std::move(work));
}

std::string path_text(const fs::path& path) { return lossy_utf8(path.native()); }

// The archive to read an entry from, or the refusal in `preview.error`.
std::optional<ListedArchive> entry_archive(KorvanApp& app) {
    if (!app.archive_path) {
        app.preview.error = "No archive path";
        return std::nullopt;
    }
    // Entries are read only from ZIP archives here; other formats are refused before anything is
    // queued.
    if (app.archive_format != ArchiveFormat::Zip) {
        app.preview.error = "Preview not supported for " + std::string(format_name(app.archive_format)) + " format";
        return std::nullopt;
    }
    return listed_archive(app);
}

}  // namespace

void start_fs_dir_preview(KorvanApp& app, const fs::path& path) {
    submit_text(app, [path, name = path_text(path)](const PreviewTicket& ticket) {
        return fs_dir_preview_worker(path, name, ticket);
    });
}

void start_fs_text_preview(KorvanApp& app, const fs::path& path) {
    // This worker ignores its ticket, so run_request's check before it starts is its one stop.
    submit_text(app, [path, name = path_text(path)](const PreviewTicket&) { return fs_text_preview_worker(path, name); });
}

void start_fs_image_preview(KorvanApp& app, const fs::path& path) {
    submit_image(app, [path, name = path_text(path)](const PreviewTicket& ticket) {
        return fs_image_preview_worker(path, name, ticket);
    });
}

void start_fs_qlook_preview(KorvanApp& app, const fs::path& path) {
    platform::Platform* os = app.seams.platform;
    if (os == nullptr) {
        app.preview.error = "Preview not supported";
        return;
    }
    submit_image(app, [path, name = path_text(path), os](const PreviewTicket&) {
        return fs_qlook_preview_worker(path, name, *os);
    });
}

void start_fs_archive_listing_preview(KorvanApp& app, const fs::path& path) {
    submit_text(app, [path, name = path_text(path)](const PreviewTicket&) {
        return fs_archive_listing_worker(path, name);
    });
}

void start_text_preview_load(KorvanApp& app, std::size_t index, const std::string& entry_path) {
    auto archive = entry_archive(app);
    if (!archive) return;
    // The archive is captured by value, so the worker needs nothing from KorvanApp while it runs.
    submit_text(app, [archive = *archive, index, name = entry_path](const PreviewTicket&) {
        return text_preview_worker(archive, index, name);
    });
}

void start_preview_load(KorvanApp& app, std::size_t index, const std::string& entry_path) {
    auto archive = entry_archive(app);
    if (!archive) return;
    submit_image(app, [archive = *archive, index, name = entry_path](const PreviewTicket& ticket) {
        return image_preview_worker(archive, index, name, ticket);
    });
}

void start_qlook_preview_load(KorvanApp& app, std::size_t index, const std::string& entry_path) {
    // The archive check comes first, so its refusal text wins when the platform is missing as
    // well.
    auto archive = entry_archive(app);
    if (!archive) return;
    platform::Platform* os = app.seams.platform;
    if (os == nullptr) {
        app.preview.error = "Preview not supported";
        return;
    }
    submit_image(app, [archive = *archive, index, name = entry_path, os](const PreviewTicket&) {
        return qlook_preview_worker(archive, index, name, *os);
    });
}

void start_archive_listing_preview(KorvanApp& app, std::size_t index, const std::string& entry_path) {
    auto archive = entry_archive(app);
    if (!archive) return;
    platform::Platform* os = app.seams.platform;
    if (os == nullptr) {
        app.preview.error = "Preview not supported";
        return;
    }
    submit_text(app, [archive = *archive, index, name = entry_path, os](const PreviewTicket&) {
        return archive_listing_preview_worker(archive, index, name, *os);
    });
}

void forget_preview(PreviewState& preview) {
    preview.entry_index.reset();
    preview.fs_path.reset();
    preview.error.reset();
    replace_preview_image(preview, std::nullopt);
    preview.text.reset();
    preview.image_lane.waiting.reset();
    preview.text_lane.waiting.reset();
    // Only the user-interface thread writes the generation, so a load then a store is enough.
    // Running workers and their slots are left alone; their results fail the generation check in
    // take_result.
    preview.generation->store(preview.generation->load() + 1);
}

std::optional<ImagePreviewResult> take_image_preview_result(KorvanApp& app) {
    return take_result(app, app.preview.image_lane, app.preview.image_slot);
}

std::optional<TextPreviewResult> take_text_preview_result(KorvanApp& app) {
    return take_result(app, app.preview.text_lane, app.preview.text_slot);
}

bool preview_work_pending(const PreviewState& preview) {
    // A waiting request counts even with running false, so frames keep coming until it can start.
    return preview.image_lane.running || preview.text_lane.running || preview.image_lane.waiting ||
           preview.text_lane.waiting;
}

void replace_preview_image(PreviewState& preview, std::optional<ImagePreview> image) {
    // The old texture is retired rather than freed, because the frame being built may still draw
    // it.
    if (preview.image && preview.image->texture) preview.retired_textures.push_back(std::move(preview.image->texture));
    preview.image = std::move(image);
}

void release_retired_textures(PreviewState& preview) { preview.retired_textures.clear(); }

}  // namespace korvan
