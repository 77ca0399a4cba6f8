#include "gui/core/launchers.hpp"

#include <memory>
#include <utility>

#include "gui/core/jobs.hpp"
#include "gui/core/toasts.hpp"
#include "gui/core/workers.hpp"
#include "gui/preview/preview_launchers.hpp"
#include "lib/common/utf8.hpp"

namespace korvan {
namespace {

// The last component when it is an ordinary name, else empty; invalid UTF-8 replaced.
std::string file_name_text(const fs::path& path) {
    const std::string name = path.filename().native();
    if (name == "." || name == "..") return {};
    return lossy_utf8(name);
}

// The counter, the start time and a fresh slot of a job that reports progress.
template <class T>
void begin_job(KorvanApp& app, ResultSlot<T>& slot) {
    app.progress = ProgressCounter{};
    slot = ResultSlot<T>{};
    app.job_started = app.seams.now();
    // A job still running keeps its own record; no later job may end it.
    app.current_job.reset();
}

// Records a job of `kind` that the slot's worker will end.
template <class T>
void record_job(KorvanApp& app, const char* kind, const ResultSlot<T>& slot, std::uint64_t bytes = 0) {
    app.current_job = add_job(app, app.archive_name, kind);
    track_job(app, *app.current_job, slot, bytes);
}

// Whether the totals are those of `archive`: it is the one listed and shown.
bool totals_known(const KorvanApp& app, const fs::path& archive) {
    return std::holds_alternative<state::Browsing>(app.state) && app.archive_path == archive;
}

}  // namespace

void open_archive(KorvanApp& app, const fs::path& path) {
    app.archive_name = file_name_text(path);
    app.archive_path = path;
    app.archive_identity.reset();
    forget_preview(app.preview);
    app.browse_prefix.clear();
    app.list_cursor.reset();
    app.preview_visible = false;
    app.left_pane_shows_fs = false;
    app.state = state::Loading{};
    app.open_slot = ResultSlot<OpenResult>{};
    app.seams.spawn([ops = app.seams.engine, path, slot = app.open_slot] { run_list_job(ops, path, slot); });
}

void start_extract(KorvanApp& app, const fs::path& archive, const fs::path& dest) {
    app.archive_name = file_name_text(archive);
    // Another archive's totals are never shown; unknown ones are listed by the
    // worker, so the window keeps drawing however long the listing takes.
    std::optional<ResultSlot<ExtractTotals>> totals;
    if (!totals_known(app, archive)) {
        app.total_files = 0;
        app.total_bytes = 0;
        app.total_compressed = 0;
        totals.emplace();
    }
    app.totals_slot = totals.value_or(ResultSlot<ExtractTotals>{});
    app.archive_path = archive;
    app.extract_dest = dest;
    begin_job(app, app.extract_slot);
    app.state = state::Extracting{};
    record_job(app, "Extract", app.extract_slot, app.total_bytes);
    app.seams.spawn([ops = app.seams.engine, archive, dest, slot = app.extract_slot, progress = app.progress,
                     totals = std::move(totals)] { run_extract_job(ops, archive, dest, slot, progress, totals); });
}

void start_extract_default(KorvanApp& app, const fs::path& archive) {
    start_extract(app, archive, default_extract_dest(archive));
}

void start_extract_default(KorvanApp& app) {
    if (app.archive_path) start_extract_default(app, fs::path(*app.archive_path));
}

void start_batch_extract(KorvanApp& app, std::vector<fs::path> archives) {
    app.archive_name = std::to_string(archives.size()) + " archives";
    begin_job(app, app.extract_slot);
    app.total_files = archives.size();
    app.state = state::Extracting{};
    app.seams.spawn([ops = app.seams.engine, archives = std::move(archives), slot = app.extract_slot,
                     progress = app.progress] { run_batch_extract_job(ops, archives, slot, progress); });
}

void start_compress(KorvanApp& app, std::vector<fs::path> inputs, fs::path output, CompressOptions options,
                    std::vector<fs::path> may_replace) {
    std::vector<std::string> sources;
    sources.reserve(inputs.size());
    for (const auto& input : inputs) sources.push_back(input.native());
    begin_job(app, app.compress_slot);
    app.archive_name = file_name_text(output);
    app.state = state::Compressing{};
    record_job(app, "Compress", app.compress_slot);
    // Held behind a pointer, so moving the closure around copies no password bytes.
    auto held = std::make_shared<CompressOptions>(std::move(options));
    wipe_secret(options.password);  // a short password stays in a moved-from string's own buffer
    app.seams.spawn([ops = app.seams.engine, sources = std::move(sources), output = std::move(output), held,
                     may_replace = std::move(may_replace), slot = app.compress_slot, progress = app.progress] {
        run_compress_job(ops, sources, output, *held, may_replace, slot, progress);
        wipe_secret(held->password);
    });
}

void start_test(KorvanApp& app) {
    if (!app.archive_path) return;
    begin_job(app, app.test_slot);
    app.state = state::Testing{};
    record_job(app, "Test", app.test_slot);
    app.seams.spawn([ops = app.seams.engine, archive = *app.archive_path, slot = app.test_slot,
                     progress = app.progress] { run_test_job(ops, archive, slot, progress); });
}

void start_edit(KorvanApp& app) {
    auto* browsing = std::get_if<state::Browsing>(&app.state);
    if (!app.archive_path || browsing == nullptr || browsing->pending_edits.empty()) return;
    std::vector<ZipEditOp> edits = std::move(browsing->pending_edits);
    begin_job(app, app.edit_slot);
    app.state = state::Editing{};
    // What the edit applies to the files it adds.
    CompressOptions options;
    options.level = 6;
    options.skip_macos_metadata = true;
    options.encryption = EncryptionKind::NoEncryption;
    options.method = CompressMethod::Deflate;
    app.seams.spawn([ops = app.seams.engine, archive = ListedArchive(*app.archive_path, app.archive_identity),
                     edits = std::move(edits), options,
                     slot = app.edit_slot, progress = app.progress] {
        run_edit_job(ops, archive, edits, options, slot, progress);
    });
}

void handle_task_error(KorvanApp& app, const std::string& label, const std::string& message) {
    fail_current_job(app, message);
    add_toast(app, Toast::error(label + " failed: " + message, app.seams.now()));
    app.state = state::Error{message};
}

}  // namespace korvan
