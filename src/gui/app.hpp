// The application state and the shared types of the user interface.
//
// One KorvanApp value is owned by the window host and touched only on the
// user-interface thread. Workers receive copies of their inputs plus handles to
// a ResultSlot and a ProgressCounter; they never see KorvanApp. Operations on
// the state are free functions in core/, window/ and browser/ taking KorvanApp&.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "gui/core/engine_ops.hpp"
#include "gui/core/result_slot.hpp"
#include "gui/core/secret_text.hpp"
#include "gui/preview/preview_lane.hpp"
#include "lib/common/archive_identity.hpp"
#include "lib/types.hpp"

namespace korvan {

namespace fs = std::filesystem;

using Clock = std::chrono::steady_clock;
using Instant = Clock::time_point;

// Index used by previews of file-system items in place of an entry index.
inline constexpr std::size_t kNoEntryIndex = std::numeric_limits<std::size_t>::max();

// ---- theme ------------------------------------------------------------------

struct Rgba {
    std::uint8_t r = 0, g = 0, b = 0, a = 255;
    friend bool operator==(const Rgba&, const Rgba&) = default;
};

struct Palette {
    Rgba window_bg, bar_bg, faint_bg, status_bg, drop_bg, drop_bg_hover, surface_bg, card_bg;
    Rgba text, text_secondary, text_muted, on_accent, accent, success, error;
    Rgba divider, card_border, drop_border, drop_border_hover, button_bg, hover_bg, button_border, track;
    friend bool operator==(const Palette&, const Palette&) = default;
};

const Palette& light_palette();
const Palette& dark_palette();

// ---- toasts and jobs ----------------------------------------------------------

enum class ToastKind : std::uint8_t { Info = 0, Warn = 1, Error = 2 };

struct Toast {
    std::string message;
    Instant created;
    float lifetime = 4.0f;  // seconds
    ToastKind kind = ToastKind::Info;

    static Toast info(std::string message, Instant now);
    static Toast warn(std::string message, Instant now);
    static Toast error(std::string message, Instant now);
};

struct JobRunning {};
struct JobCompleted {};
struct JobFailed {
    std::string message;
};
using JobStatus = std::variant<JobRunning, JobCompleted, JobFailed>;

struct JobRecord {
    std::optional<double> duration;  // seconds, set when the job ends
    std::optional<double> speed;     // bytes per second
    std::optional<std::uint64_t> bytes;
    std::string name;
    std::string kind;  // "Extract", "Test" or "Compress"
    JobStatus status = JobRunning{};
    Instant started;
};

// A job with a record whose result is still to come. Kept until its record
// ends, so a job whose view was left still ends OK or Failed (gui/core/jobs.hpp).
struct RunningJob {
    std::size_t record = 0;  // index in `jobs`
    std::variant<ResultSlot<double>, ResultSlot<CompressResult>, ResultSlot<ArchiveTestResult>> slot;
    std::uint64_t bytes = 0;  // an extraction's total at its start, for its speed
};

// ---- dialogs and close actions --------------------------------------------------

namespace dialog {
struct OpenArchives {};
struct CompressFiles {};
struct AddFiles {};
struct SaveArchiveAs {
    std::string proposed_name;
};
struct MoveToFolder {
    std::string file_name;  // the bytes of the name in the target pane's folder
};
}  // namespace dialog
using PendingDialog = std::variant<dialog::OpenArchives, dialog::CompressFiles, dialog::AddFiles,
                                   dialog::SaveArchiveAs, dialog::MoveToFolder>;

namespace close_action {
struct Quit {};
struct OpenArchive {
    fs::path path;
};
struct CloseArchive {};
// Jobs whose end lists the archive again: the queued edits would be gone.
struct ExtractArchive {
    fs::path archive;
    std::optional<fs::path> destination;  // none: beside the archive, in a folder named after it
};
struct TestArchive {};
}  // namespace close_action
using CloseAction = std::variant<close_action::Quit, close_action::OpenArchive, close_action::CloseArchive,
                                 close_action::ExtractArchive, close_action::TestArchive>;

// ---- file-system panes ----------------------------------------------------------

struct FsEntry {
    std::string name;  // NFC, invalid UTF-8 replaced: for display and order only; ".." for the parent row
    std::uint64_t size = 0;
    bool is_dir = false;
    // The bytes the folder listing gave: every path to the item is built from
    // these, since `name` names no file when the disk's bytes are not NFC UTF-8.
    std::string disk_name;
};

// Which item F8 asked about, as it was when asked: "Delete" removes that item
// only, never one another program put at its name since.
struct ItemIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint32_t kind = 0;  // the S_IFMT bits of its mode
    friend bool operator==(const ItemIdentity&, const ItemIdentity&) = default;
};

struct PendingDelete {
    fs::path path;
    bool is_dir = false;
    ItemIdentity identity;
};

// An extraction into a folder that already holds some of the archive's
// names, waiting for "Replace" or "Cancel".
struct PendingReplace {
    fs::path archive;
    fs::path destination;
    std::string first_name;  // one of the names there, as shown
    std::size_t count = 0;   // how many of the archive's names are there
};

// A file copy of the function keys, run on a worker so that no frame waits on
// the disk (gui/core/file_jobs.hpp). Its result is the toast that ends it: the
// information text on success, the error text otherwise.
struct FileJob {
    ResultSlot<std::string> slot;
    // F6 of an entry: its deletion is queued once it is written whole, while
    // the archive shown is still the one listed.
    std::optional<std::size_t> delete_entry;
    std::optional<fs::path> archive;
    std::optional<ArchiveIdentity> identity;
};

struct TargetPaneState {
    std::optional<std::size_t> selected;  // may point past the end: check against entries.size()
    fs::path current_dir;
    std::vector<FsEntry> entries;
    bool reveal_selected = false;  // a key moved `selected`: scroll it into view when the table is next drawn

    // HOME when set and valid UTF-8, else "/".
    static TargetPaneState make_default();
};

// ---- previews ---------------------------------------------------------------------

// An uploaded texture; releasing the value frees it. The host supplies the real
// kind, tests a null one.
class Texture {
public:
    virtual ~Texture() = default;
    virtual void* id() const = 0;
};

struct TextPreview {
    std::string content;
    std::string name;
    std::size_t entry_index = kNoEntryIndex;
    // `content` with its emoji mapped for drawing (gui/platform/glyphs.hpp),
    // made by the preview panel at the first frame that shows a text holding
    // any; `content` is not changed after that.
    std::optional<std::string> drawn;
};

struct ImagePreview {
    std::unique_ptr<Texture> texture;
    std::string name;
    std::size_t entry_index = kNoEntryIndex;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

struct ImagePreviewData {
    std::vector<std::uint8_t> rgba;  // width * height * 4, rows top to bottom, straight alpha
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::size_t entry_index = kNoEntryIndex;
    std::string name;
};
struct TextPreviewData {
    std::string content;
    std::size_t entry_index = kNoEntryIndex;
    std::string name;
};
using ImagePreviewResult = SlotResult<ImagePreviewData>;
using TextPreviewResult = SlotResult<TextPreviewData>;

struct PreviewState {
    std::optional<std::size_t> entry_index;
    std::optional<ImagePreview> image;
    std::optional<TextPreview> text;
    ResultSlot<ImagePreviewData> image_slot;
    ResultSlot<TextPreviewData> text_slot;
    std::optional<fs::path> fs_path;
    std::optional<std::string> error;
    bool zoom_open = false;
    std::uint8_t zoom_background = 0;  // 0 dark, 1 light, 2 checkerboard

    // The newest request's generation, read by workers through their tickets.
    std::shared_ptr<std::atomic<std::uint64_t>> generation = std::make_shared<std::atomic<std::uint64_t>>(0);
    PreviewLane<ImagePreviewData> image_lane{kImageLaneWorkers};
    PreviewLane<TextPreviewData> text_lane{kTextLaneWorkers};
    // Textures of images no longer held, freed at the start of the next frame,
    // once the frame that may still draw them has been rendered.
    std::vector<std::unique_ptr<Texture>> retired_textures;
};

// ---- screens ------------------------------------------------------------------------

// Tells one listing from another for caches built on it: every new or copied
// value draws a fresh number (a moved one keeps its own).
struct ListingStamp {
    std::uint64_t value = next();
    ListingStamp() = default;
    ListingStamp(const ListingStamp&) : value(next()) {}
    ListingStamp(ListingStamp&&) = default;
    ListingStamp& operator=(const ListingStamp&) {
        value = next();
        return *this;
    }
    ListingStamp& operator=(ListingStamp&&) = default;

private:
    static std::uint64_t next() {
        static std::atomic<std::uint64_t> counter{0};
        return ++counter;
    }
};

namespace state {
struct DropZone {};
struct Loading {};
struct Browsing {
    std::vector<EntryInfo> entries;
    std::set<std::size_t> selected;  // entry indices
    std::vector<ZipEditOp> pending_edits;
    ListingStamp stamp;  // changes whenever `entries` may have
    std::shared_ptr<NameArena> names;  // the text of the entries' names (absent: static text)
};
struct Extracting {};
struct ExtractDone {
    double seconds = 0.0;
};
struct CompressSetup {
    std::optional<std::size_t> selected_preset;  // absent: "Custom"
    std::vector<fs::path> inputs;
    std::string output_path;
    std::string split_size_text = "100";
    SecretText password;  // overwritten when the form is left
    SecretText password_confirm;
    std::int64_t level = 0;
    bool split_enabled = false;
    bool encrypt = false;
    bool skip_macos_metadata = true;
    std::uint8_t split_unit = 1;  // 0 KB, 1 MB, 2 GB
    EncryptionKind encryption = EncryptionKind::Aes256;
    CompressMethod method = CompressMethod::Auto;
};
struct Compressing {};
struct CompressDone {
    CompressResult result;
};
struct Error {
    std::string message;
};
struct Testing {};
struct TestDone {
    ArchiveTestResult result;
    // Positions in `result.entries` of the failed ones, found by the view on
    // its first frame so later frames draw the table without a scan.
    std::optional<std::vector<std::size_t>> failed_rows;
};
struct Editing {};
}  // namespace state

using AppState = std::variant<state::DropZone, state::Loading, state::Browsing, state::Extracting,
                              state::ExtractDone, state::CompressSetup, state::Compressing,
                              state::CompressDone, state::Error, state::Testing, state::TestDone,
                              state::Editing>;

// The first state of the compression form for `paths`, with its default output path.
state::CompressSetup make_compress_setup(std::vector<fs::path> paths);

// ---- seams --------------------------------------------------------------------------

namespace platform {
class Platform;
}

// What the application needs from outside, replaceable in tests: a way to start
// a worker (a detached thread, or a queue a test runs), a monotonic clock and
// the platform layer.
struct Seams {
    std::function<void(std::function<void()>)> spawn;
    std::function<Instant()> now;
    platform::Platform* platform = nullptr;
    // The engine operations jobs call (the real engine unless a test replaces them).
    EngineOps engine;
    // Uploads straight-alpha RGBA pixels as a linear-filtered, edge-clamped
    // texture without mipmaps. Set by the host; tests fake it. Unset: no texture.
    std::function<std::unique_ptr<Texture>(const std::string& name, const ImagePreviewData& image)> upload_texture;

    static Seams real();
};

// ---- the application ------------------------------------------------------------------

struct ArchiveRowsCache;

struct OpenResult {
    ArchiveFormat format = ArchiveFormat::Zip;
    std::vector<EntryInfo> entries;
    fs::path path;
    std::shared_ptr<NameArena> names;  // the text of the entries' names
    std::optional<ArchiveIdentity> identity;  // the file's, taken before it was listed
};

// The totals of an archive that its extraction's worker listed first,
// because no listing of it was in when the extraction started.
struct ExtractTotals {
    ArchiveFormat format = ArchiveFormat::Zip;
    std::uint64_t files = 0;
    std::uint64_t bytes = 0;
};

struct KorvanApp {
    AppState state = state::DropZone{};
    std::string archive_name;
    std::optional<fs::path> archive_path;
    // Which file `archive_path` was when its entries were listed; every read
    // of an entry by index checks it (lib/common/archive_identity.hpp).
    std::optional<ArchiveIdentity> archive_identity;
    std::optional<fs::path> extract_dest;
    ProgressCounter progress;
    ResultSlot<double> extract_slot;
    ResultSlot<ExtractTotals> totals_slot;  // filled by the extraction worker when it lists first
    ResultSlot<CompressResult> compress_slot;
    ResultSlot<ArchiveTestResult> test_slot;
    ResultSlot<ZipEditResult> edit_slot;
    PreviewState preview;
    std::string search_text;
    std::vector<JobRecord> jobs;
    std::vector<RunningJob> running_jobs;
    std::vector<fs::path> recent_archives;  // newest first, unique, at most 10
    TargetPaneState target_pane = TargetPaneState::make_default();
    TargetPaneState left_pane = TargetPaneState::make_default();
    std::optional<PendingDelete> pending_delete;
    std::optional<PendingReplace> pending_replace;
    std::vector<FileJob> file_jobs;  // copies still running, oldest first
    std::optional<PendingDialog> pending_dialog;
    ResultSlot<OpenResult> open_slot;
    std::vector<Toast> toasts;  // oldest first, at most 5
    std::vector<fs::path> archive_stack;
    std::string browse_prefix;  // "" at the root, else ends in "/"
    std::optional<CloseAction> pending_close;

    std::optional<std::size_t> current_job;
    std::optional<std::size_t> list_cursor;
    std::optional<Instant> job_started;
    std::uint64_t total_files = 0;
    std::uint64_t total_bytes = 0;
    std::uint64_t total_compressed = 0;
    float split_ratio = 0.5f;
    Palette palette = light_palette();
    bool files_hovered = false;
    bool show_job_queue = false;
    bool right_pane_focused = false;
    bool dark_mode = false;
    bool preview_visible = false;
    // Toolkit time until which the target pane keeps its table after a click
    // on it, so the second click of a double click still finds the row.
    double target_table_until = 0;
    bool left_pane_shows_fs = false;
    bool show_unsaved_dialog = false;
    // Quit was asked for while edits were being written: the window closes
    // once they are, and stays when they fail.
    bool quit_after_edit = false;
    ArchiveFormat archive_format = ArchiveFormat::Zip;

    // The entry list's rows, kept until the listing, `browse_prefix` or
    // `search_text` changes (gui/core/archive_view.hpp).
    std::shared_ptr<ArchiveRowsCache> archive_rows_cache;

    // Not part of the screen state: how this value reaches threads, time and
    // the platform. Kept across a reset to the default value.
    Seams seams = Seams::real();
};

// Resets everything to the start value, keeping the seams.
void reset_app(KorvanApp& app);

}  // namespace korvan
