/*
 * Draws the job views and the building blocks they share. Text goes through display_text and
 * font_at, so measuring and painting use the same mapped string and font. paint_italic slants the
 * vertices paint_text has just added. CenteredColumn captures the cursor x, the available width
 * and the available height when it is built, and holds vertical item spacing at zero. Each item it
 * allocates therefore sits directly under the previous one, centred in the captured width. The
 * spinner and progress layouts stack the glyph, the title, a spinner or bar, and lines of text in
 * such a column.
 */
#include "gui/window/progress_views.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>

#include "gui/platform/fonts.hpp"
#include "gui/platform/glyphs.hpp"
#include "gui/widgets/probe.hpp"
#include "gui/widgets/theme.hpp"
#include "gui/window/frame.hpp"

namespace korvan {
namespace {

// The slant of italics: horizontal shift per point above the baseline.
constexpr float kItalicSlant = 0.2f;

Rgba scaled(Rgba colour, int percent) {
    // Each channel is scaled with integer division and alpha is forced opaque. Example: 200 at 85
    // percent gives 200*85/100 = 170.
    const auto scale = [percent](std::uint8_t c) { return static_cast<std::uint8_t>(c * percent / 100); };
    return {scale(colour.r), scale(colour.g), scale(colour.b), 255};
}

// Glyph, title and the space above them, shared by both job layouts.
void glyph_and_title(CenteredColumn& column, float top_share, std::string_view title, const Palette& palette) {
    // This share of the captured height is left empty above the glyph: 0.25 for spinner views and
    // 0.20 for progress views.
    column.space(column.height() * top_share);
    const ImRect glyph = column.allocate({48, 48});
    paint_archive_icon(ImGui::GetWindowDrawList(), glyph, palette);
    probe::area("job.glyph", glyph.Min, glyph.Max);
    column.space(12);
    column.text(title, 16, palette.text);
}

}  // namespace

ImVec2 measure_text(std::string_view text, float size, float wrap) {
    // The mapped string, not `text`, is measured, so the size matches what paint_text draws.
    const std::string shown = display_text(text);
    return font_at(size)->CalcTextSizeA(size, FLT_MAX, wrap, shown.data(), shown.data() + shown.size());
}

void paint_text(ImDrawList* painter, ImVec2 pos, std::string_view text, float size, ImU32 colour, float wrap) {
    const std::string shown = display_text(text);
    painter->AddText(font_at(size), size, pos, colour, shown.data(), shown.data() + shown.size(), wrap);
}

void paint_italic(ImDrawList* painter, ImVec2 pos, std::string_view text, float size, ImU32 colour, float wrap) {
    // The vertices paint_text adds start at this index; only those are slanted.
    const int first = painter->VtxBuffer.Size;
    paint_text(painter, pos, text, size, colour, wrap);
    // Each glyph is one quad of four vertices; slant it about its own line's baseline.
    for (int quad = first; quad + 3 < painter->VtxBuffer.Size; quad += 4) {
        // Vertices 0 and 2 of a glyph quad are opposite corners, so their mean is the glyph's
        // vertical centre.
        const float mid = (painter->VtxBuffer[quad].pos.y + painter->VtxBuffer[quad + 2].pos.y) / 2;
        const float line = std::floor((mid - pos.y) / size);
        const float baseline = pos.y + (line + 0.8f) * size;
        for (int v = quad; v < quad + 4; ++v) {
            ImDrawVert& vertex = painter->VtxBuffer[v];
            // Points above the baseline move right and points below it move left, so the glyph
            // leans without shifting along its baseline.
            vertex.pos.x += (baseline - vertex.pos.y) * kItalicSlant;
        }
    }
}

double elapsed_seconds(const KorvanApp& app) {
    if (!app.job_started) return 0.0;
    const auto since = app.seams.now() - *app.job_started;
    // A clock reading earlier than job_started gives 0 rather than a negative time.
    if (since.count() < 0) return 0.0;
    return std::chrono::duration<double>(since).count();
}

float progress_fraction(std::size_t done, std::uint64_t total) {
    // With nothing expected the bar stays empty instead of dividing by zero; done above total
    // gives more than 1, which the bar clamps.
    if (total == 0) return 0.0f;
    return static_cast<float>(done) / static_cast<float>(total);
}

// The column takes the cursor x and the remaining area once, so later items are centred against
// these rather than against the shrinking space. Only the vertical item spacing is zeroed; the
// horizontal spacing is kept.
CenteredColumn::CenteredColumn()
    : left_(ImGui::GetCursorPosX()),
      width_(ImGui::GetContentRegionAvail().x),
      height_(ImGui::GetContentRegionAvail().y),
      spacing_(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 0)) {}

void CenteredColumn::space(float px) {
    // Zero or negative space adds nothing, so a zero top_share draws no spacer.
    if (px > 0) ImGui::Dummy(ImVec2(0, px));
}

ImRect CenteredColumn::allocate(ImVec2 size) {
    // An item wider than the column starts at the column's left edge instead of at a negative
    // offset.
    ImGui::SetCursorPosX(left_ + std::max(0.0f, (width_ - size.x) / 2));
    const ImVec2 min = ImGui::GetCursorScreenPos();
    ImGui::Dummy(size);
    return ImRect(min, ImVec2(min.x + size.x, min.y + size.y));
}

void CenteredColumn::text(std::string_view line, float size, Rgba colour) {
    const ImRect rect = allocate(measure_text(line, size));
    paint_text(ImGui::GetWindowDrawList(), rect.Min, line, size, to_u32(colour));
}

void CenteredColumn::wrapped_text(std::string_view line, float size, Rgba colour) {
    // The wrap width is kept at 1 or more, because a wrap of 0 would mean no wrapping at all.
    const float wrap = std::max(1.0f, width_);
    const ImRect rect = allocate(measure_text(line, size, wrap));
    paint_text(ImGui::GetWindowDrawList(), rect.Min, line, size, to_u32(colour), wrap);
}

void CenteredColumn::spinner() {
    // The spinner fills a square one frame height wide; its radius is one point less than half the
    // side.
    const float side = ImGui::GetFrameHeight();
    const ImRect rect = allocate({side, side});
    paint_spinner(ImGui::GetWindowDrawList(), rect.GetCenter(), side / 2 - 1,
                  ImGui::GetColorU32(ImGuiCol_Text));
}

std::optional<std::size_t> CenteredColumn::button_row(std::initializer_list<Button> buttons, float gap,
                                                     const Palette& palette, std::string_view probe_prefix) {
    // Example: buttons 120 and 100 wide with a gap of 8 total 228, so the row starts (width - 228)
    // / 2 in from the left.
    float total = gap * static_cast<float>(buttons.size() - 1);
    for (const auto& button : buttons) total += button.min_width;
    ImGui::SetCursorPosX(left_ + std::max(0.0f, (width_ - total) / 2));
    std::optional<std::size_t> clicked;
    std::size_t index = 0;
    for (const auto& button : buttons) {
        if (index != 0) ImGui::SameLine(0, gap);
        const ImVec2 size(button.min_width, 32);
        const bool pressed = button.look == Look::Primary ? primary_button(button.label, palette, size)
                                                           : secondary_button(button.label, palette, size);
        probe::item(std::string(probe_prefix) + std::to_string(index));
        // If several buttons report a press, the last index wins.
        if (pressed) clicked = index;
        ++index;
    }
    return clicked;
}

void paint_spinner(ImDrawList* painter, ImVec2 centre, float radius, ImU32 colour) {
    // A 240-degree arc that turns once a second and a half.
    const float start = static_cast<float>(std::fmod(ImGui::GetTime() * 4.0, 2 * std::numbers::pi));
    painter->PathArcTo(centre, radius, start, start + static_cast<float>(std::numbers::pi) * 4 / 3, 24);
    painter->PathStroke(colour, 0, 2.0f);
}

void paint_archive_icon(ImDrawList* painter, const ImRect& rect, const Palette& palette) {
    const float x0 = rect.Min.x, y0 = rect.Min.y, w = rect.GetWidth(), h = rect.GetHeight();
    // The full accent, forced opaque, colours the tab and the top band; the lower bands use 85%
    // and 70% of it, so the box darkens downward.
    const ImU32 a = to_u32({palette.accent.r, palette.accent.g, palette.accent.b, 255});
    const ImU32 a85 = to_u32(scaled(palette.accent, 85));
    const ImU32 a70 = to_u32(scaled(palette.accent, 70));
    const ImU32 z = to_u32(palette.on_accent);

    painter->AddRectFilled({x0 + 0.08f * w, y0 + 0.08f * h}, {x0 + 0.46f * w, y0 + 0.26f * h}, a, 3);

    // The body starts 22% down and is 70% of the height tall, 90% of the width wide, and is split
    // into three equal bands.
    const float left = x0 + 0.05f * w, top = y0 + 0.22f * h, right = left + 0.9f * w, body = 0.7f * h;
    const float band = body / 3;
    painter->AddRectFilled({left, top}, {right, top + band}, a, 4, ImDrawFlags_RoundCornersTop);
    painter->AddRectFilled({left, top + band}, {right, top + 2 * band}, a85, 0, ImDrawFlags_RoundCornersNone);
    painter->AddRectFilled({left, top + 2 * band}, {right, top + body}, a70, 4, ImDrawFlags_RoundCornersBottom);

    const float cx = x0 + w / 2;
    painter->AddLine({cx, top + 0.15f * body}, {cx, top + 0.85f * body}, z, 1.5f);
    // Five teeth sit at steps of a tenth of the body below the zipper's top, odd ones pointing
    // left and even ones right.
    const float step = 0.7f * body / 6;
    for (int k = 1; k <= 5; ++k) {
        const float y = top + 0.15f * body + static_cast<float>(k) * step;
        const float end = k % 2 == 1 ? cx - 0.06f * w : cx + 0.06f * w;
        painter->AddLine({cx, y}, {end, y}, z, 1.5f);
    }
    const float yp = top + 0.7f * body;
    // These two strokes meet at the centre line below yp, forming a V.
    painter->AddLine({cx - 0.1f * w, yp - 0.05f * w}, {cx, yp + 0.05f * w}, z, 2.0f);
    painter->AddLine({cx + 0.1f * w, yp - 0.05f * w}, {cx, yp + 0.05f * w}, z, 2.0f);
}

void render_spinner_view(std::string_view title, std::string_view subtitle, const Palette& palette,
                         std::string_view note) {
    CenteredColumn column;
    glyph_and_title(column, 0.25f, title, palette);
    column.space(16);
    column.spinner();
    column.space(12);
    column.text(subtitle, 13, palette.text_secondary);
    // Without a note the column ends after the subtitle.
    if (note.empty()) return;
    column.space(8);
    column.text(note, 12, palette.text_secondary);
    probe::item("job.note");
}

void render_progress_view(const Palette& palette, std::string_view title, std::string_view subtitle,
                          float fraction, std::string_view detail, std::optional<std::string_view> extra) {
    CenteredColumn column;
    glyph_and_title(column, 0.20f, title, palette);
    column.space(4);
    column.text(subtitle, 13, palette.text_secondary);
    column.space(24);
    // The bar is 80 narrower than the column, but kept between 200 and 360. Example: a column of
    // 500 gives 360, and 250 gives 200.
    const float bar_width = std::clamp(column.width() - 80, 200.0f, 360.0f);
    const ImRect bar = column.allocate({bar_width, 8});
    probe::area("job.bar", bar.Min, bar.Max);
    ImDrawList* painter = ImGui::GetWindowDrawList();
    painter->AddRectFilled(bar.Min, bar.Max, to_u32(palette.track), 4);
    if (fraction > 0) {  // false for NaN too
        // Fractions above 1 fill the whole track and never draw past it.
        const float filled = bar_width * std::min(fraction, 1.0f);
        painter->AddRectFilled(bar.Min, {bar.Min.x + filled, bar.Max.y}, to_u32(palette.accent), 4);
        probe::area("job.bar_fill", bar.Min, {bar.Min.x + filled, bar.Max.y});
    }
    column.space(12);
    column.text(detail, 12, palette.text_secondary);
    if (extra) {
        column.space(8);
        column.text(*extra, 11, palette.text_muted);
    }
}

void render_editing(const KorvanApp& app) {
    // Each job view requests the next frame, so the count and elapsed time refresh while the job
    // runs.
    request_frame_within(kJobFrame);
    render_spinner_view(app.archive_name,
                        "Applying edits...  " + std::to_string(app.progress.load()) + " entries processed  |  " +
                            fixed(elapsed_seconds(app), 1) + "s",
                        app.palette, app.quit_after_edit ? "Korvan quits once the edits are written" : "");
}

void render_compressing(const KorvanApp& app) {
    request_frame_within(kJobFrame);
    render_spinner_view(app.archive_name,
                        "Compressing...  " + std::to_string(app.progress.load()) + " files  |  " +
                            fixed(elapsed_seconds(app), 1) + "s",
                        app.palette);
}

void render_testing(const KorvanApp& app) {
    request_frame_within(kJobFrame);
    // Progress is read once, so the bar and the text show the same count.
    const std::size_t done = app.progress.load();
    render_progress_view(app.palette, app.archive_name, "Verifying CRC integrity...",
                         progress_fraction(done, app.total_files),
                         "Verifying " + std::to_string(done) + " of " + std::to_string(app.total_files) +
                             " entries | " + fixed(elapsed_seconds(app), 1) + "s",
                         std::nullopt);
}

}  // namespace korvan
