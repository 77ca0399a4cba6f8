/*
 * Draws the bottom status bar and the job queue panel that sits above it. status_texts turns the
 * app's archive path, target folder and queue switch into strings. render_status_bar lays those
 * strings along one CentredRow, taking the jobs button from the right first so the archive path, a
 * divider and the target folder fill only the space to its left. render_job_queue paints a header
 * with "Clear Completed", a thin rule, then either "No jobs" or a scrolling child of up to
 * kShownJobs records, newest first. Each record's line is drawn by render_job_row, which gets its
 * words from job_row_texts.
 */
#include "gui/window/status_bar.hpp"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "gui/core/jobs.hpp"
#include "gui/widgets/probe.hpp"
#include "gui/widgets/row_layout.hpp"
#include "gui/widgets/scoped.hpp"
#include "gui/widgets/theme.hpp"
#include "gui/window/progress_views.hpp"
#include "lib/common/utf8.hpp"

namespace korvan {
namespace {

constexpr float kJobsHeaderHeight = 24.0f;  // the small button's height
constexpr float kRowGap = 8.0f;

// A text painted at the next place of `row`; returns where it went.
ImRect row_text(CentredRow& row, bool from_left, std::string_view text, float size, Rgba colour) {
    const ImVec2 extent = measure_text(text, size);
    const ImRect rect = from_left ? row.left(extent) : row.right(extent);
    paint_text(ImGui::GetWindowDrawList(), rect.Min, text, size, ImGui::GetColorU32(to_vec4(colour)));
    return rect;
}

// Turns a bytes-per-second rate into a whole count for byte_size_text by dropping the fraction:
// 1536.7 gives 1536.
std::uint64_t whole_bytes(double per_second) {
    if (!(per_second >= 0)) return 0;  // not a number, or negative
    // The uint64 maximum rounds up to 2^64 as a double, so any rate at or past it saturates here
    // instead of reaching a cast whose result would be undefined.
    if (per_second >= static_cast<double>(std::numeric_limits<std::uint64_t>::max())) {
        return std::numeric_limits<std::uint64_t>::max();
    }
    return static_cast<std::uint64_t>(per_second);
}

// A running job matches neither case and gets the empty text; render_job_row draws a spinner in
// its place.
const char* status_text(const JobStatus& status) {
    if (std::holds_alternative<JobCompleted>(status)) return "OK";
    if (std::holds_alternative<JobFailed>(status)) return "X";
    return "";
}

// A failed job's message in the room left between the name and the other
// texts: against them when it fits, else from the left and cut at the right.
void paint_message(const ImRect& room, std::string_view message, Rgba colour) {
    // The room is empty or negative when the name and the right-hand texts already fill the row,
    // and nothing is drawn then.
    if (room.GetWidth() <= 0) return;
    const ImVec2 extent = measure_text(message, 10);
    // In a room 100 wide, a 60-wide message starts at Max.x - 60 and ends flush with the texts on
    // its right; a 150-wide one starts at Min.x and the clip below cuts its last 50.
    const float x = extent.x <= room.GetWidth() ? room.Max.x - extent.x : room.Min.x;
    ScopedClipRect clip(room.Min, room.Max);
    paint_text(ImGui::GetWindowDrawList(), {std::floor(x), std::floor(room.GetCenter().y - extent.y / 2)}, message, 10,
               to_u32(colour));
}

}  // namespace

StatusTexts status_texts(const KorvanApp& app) {
    // Without an open archive the first text is "Ready", which render_status_bar paints in the
    // muted colour instead of the secondary one.
    return {app.archive_path ? lossy_utf8(app.archive_path->native()) : "Ready",
            "➡ " + lossy_utf8(app.target_pane.current_dir.native()), app.show_job_queue ? "Hide Jobs" : "Show Jobs"};
}

void render_status_bar(KorvanApp& app) {
    const Palette& palette = app.palette;
    const StatusTexts texts = status_texts(app);
    CentredRow row;
    // The button's size is reserved on the right before any text, so free() below already excludes
    // it and the gap after it.
    row.right(button_size(texts.jobs, 12, kSmallButtonMin));
    // This flips the same show_job_queue flag as the View menu's "Show Job Queue" item.
    if (small_button(texts.jobs, palette.text_secondary)) app.show_job_queue = !app.show_job_queue;
    probe::item("status.jobs");
    row.space_right(kRowGap);

    // Long paths stop short of the button.
    const ImRect room = row.free();
    // The clip lasts to the end of the function, so the archive text, the divider and the target
    // text are all cut at the room's right edge.
    ScopedClipRect clip(room.Min, room.Max);
    const ImRect archive =
        row_text(row, true, texts.archive, 13, app.archive_path ? palette.text_secondary : palette.text_muted);
    probe::area("status.archive", archive.Min, archive.Max);
    row.space_left(6);
    // A 1-wide divider as tall as the room, with 6 of space on each side.
    const ImRect line = row.left({1, room.GetHeight()});
    ImGui::GetWindowDrawList()->AddRectFilled(line.Min, line.Max, to_u32(palette.divider));
    row.space_left(6);
    const ImRect target = row_text(row, true, texts.target, 11, palette.text_muted);
    probe::area("status.target", target.Min, target.Max);
}

void render_job_queue(KorvanApp& app) {
    const Palette& palette = app.palette;
    // Vertical item spacing is zeroed for the whole panel, so the Dummy heights below are the only
    // vertical gaps.
    ScopedStyleVar spacing(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 0));
    const ImVec2 top = ImGui::GetCursorScreenPos();
    const float width = ImGui::GetContentRegionAvail().x;
    {
        // The header is a fixed 24-high strip across the full width, with the title on its left
        // and the clear button on its right.
        CentredRow header(ImRect(top, {top.x + width, top.y + kJobsHeaderHeight}));
        row_text(header, true, "Job Queue", 12, palette.text);
        header.right(button_size("Clear Completed", 12, kSmallButtonMin));
        if (small_button("Clear Completed", palette.text_secondary)) clear_completed_jobs(app);
        probe::item("jobs.clear");
    }
    // Whatever the header's items did to the cursor, the rest of the panel starts exactly under
    // the strip.
    ImGui::SetCursorScreenPos({top.x, top.y + kJobsHeaderHeight});
    // The 0.5-high rule has 4 above it and 4.5 below, so the list begins 9 below the header.
    ImGui::Dummy({0, 4});
    const ImVec2 rule = ImGui::GetCursorScreenPos();
    ImGui::GetWindowDrawList()->AddRectFilled(rule, {rule.x + width, rule.y + 0.5f}, to_u32(palette.divider));
    ImGui::Dummy({0, 4.5f});

    if (app.jobs.empty()) {
        const ImVec2 at = ImGui::GetCursorScreenPos();
        const ImVec2 extent = measure_text("No jobs", 11);
        paint_text(ImGui::GetWindowDrawList(), at, "No jobs", 11, to_u32(palette.text_muted));
        ImGui::Dummy(extent);
        probe::item("jobs.none");
        return;
    }
    // The child takes all the remaining height but never less than 1, so its size stays positive
    // when the panel has no room left.
    ScopedChild list("##korvan.jobs", {0, std::max(1.0f, ImGui::GetContentRegionAvail().y)});
    if (!list) return;
    const std::size_t shown = std::min(app.jobs.size(), kShownJobs);
    // Counting from the end of app.jobs puts its last record in row 0. With 25 records, rows 0 to
    // 19 show indices 24 down to 5, and indices 0 to 4 are not shown.
    for (std::size_t row = 0; row < shown; ++row) render_job_row(app, app.jobs[app.jobs.size() - 1 - row], row);
}

void render_job_row(const KorvanApp& app, const JobRecord& record, std::size_t row_index) {
    const Palette& palette = app.palette;
    const JobRowTexts texts = job_row_texts(app, record);
    // Each row is one frame height tall, and the spinner is a square with this side.
    const float height = ImGui::GetFrameHeight();
    const ImVec2 min = ImGui::GetCursorScreenPos();
    const ImRect rect(min, {min.x + ImGui::GetContentRegionAvail().x, min.y + height});
    // The probe name comes from the row's position, not from the record, so "jobs.row0" is always
    // the top line.
    const std::string name = "jobs.row" + std::to_string(row_index);
    probe::area(name, rect.Min, rect.Max);

    CentredRow row(rect);
    if (std::holds_alternative<JobRunning>(record.status)) {
        const ImRect spinner = row.left({height, height});
        // A radius of height/2 - 1 keeps the spinner one unit inside its square.
        paint_spinner(ImGui::GetWindowDrawList(), spinner.GetCenter(), height / 2 - 1, ImGui::GetColorU32(ImGuiCol_Text));
        probe::area(name + ".spinner", spinner.Min, spinner.Max);
    } else {
        const bool ok = std::holds_alternative<JobCompleted>(record.status);
        // Only records that are not running reach here; completed ones get the success colour and
        // every other status gets the error colour.
        row_text(row, true, texts.status, 11, ok ? palette.success : palette.error);
    }
    row.space_left(6);
    row_text(row, true, record.kind, 11, palette.accent);
    row.space_left(4);
    const ImRect name_rect = row_text(row, true, record.name, 11, palette.text);
    probe::area(name + ".name", name_rect.Min, name_rect.Max);

    // Each entry is taken from the right end in turn, so speed is rightmost, then duration, then
    // size; a missing text takes no place and adds no gap.
    const std::pair<const char*, const std::optional<std::string>*> right_to_left[] = {
        {".speed", &texts.speed}, {".duration", &texts.duration}, {".size", &texts.size}};
    for (const auto& [part, text] : right_to_left) {
        if (!*text) continue;
        const ImRect at = row_text(row, false, **text, 10, palette.text_muted);
        probe::area(name + part, at.Min, at.Max);
        row.space_right(kRowGap);
    }
    if (texts.message) {
        // The message goes in the space left between the name and the right-hand texts, less a gap
        // after the name; the tooltip shows it in full when it is cut.
        ImRect room = row.free();
        room.Min.x += kRowGap;
        paint_message(room, *texts.message, palette.error);
        // Hover is tested over the whole row, not only over the visible part of the message.
        if (ImGui::IsMouseHoveringRect(rect.Min, rect.Max)) {
            ScopedTooltip tip;
            ImGui::TextUnformatted(texts.message->c_str());
        }
    }
    // The row's item last: the painting above moved the cursor.
    ImGui::SetCursorScreenPos(min);
    // One item of the row's full size registers the line with the layout, so the child's scroll
    // range covers it.
    ImGui::Dummy(rect.GetSize());
    ImGui::Dummy({0, 2});  // between rows
}

JobRowTexts job_row_texts(const KorvanApp& app, const JobRecord& record) {
    JobRowTexts texts{.status = status_text(record.status)};
    if (const auto* failed = std::get_if<JobFailed>(&record.status)) texts.message = failed->message;
    // The speed is cut to whole bytes before formatting, and "/s" is appended.
    if (record.speed) texts.speed = byte_size_text(whole_bytes(*record.speed)) + "/s";
    // An ended record shows its stored duration with two decimals. A running record without one
    // shows the live time since its start with one decimal, so 0.43 s elapsed gives "0.4s". A
    // record in any other state with no duration gets no duration text.
    if (record.duration) {
        texts.duration = fixed(*record.duration, 2) + "s";
    } else if (std::holds_alternative<JobRunning>(record.status)) {
        texts.duration = fixed(seconds_since(app, record.started), 1) + "s";
    }
    if (record.bytes) texts.size = byte_size_text(*record.bytes);
    return texts;
}

// Only forwards to clear_completed_records; the queue header's "Clear Completed" button calls it.
void clear_completed_jobs(KorvanApp& app) { clear_completed_records(app); }

}  // namespace korvan
