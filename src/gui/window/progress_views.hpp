// The shared pieces of the job and result views: a top-down column whose items
// are centred, the archive glyph, the spinner and progress layouts, the three
// job views built on them, and the byte-size text every view uses.
#pragma once

#include <imgui.h>
#include <imgui_internal.h>

#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "gui/app.hpp"
#include "gui/core/size_text.hpp"
#include "gui/widgets/scoped.hpp"

namespace korvan {

// Extent of one line (or, with `wrap` > 0, a wrapped block) of program or
// user text at `size` points, after the glyph mapping.
ImVec2 measure_text(std::string_view text, float size, float wrap = 0);
// Draws it with the painter: never a format string, emoji as glyphs.
void paint_text(ImDrawList* painter, ImVec2 pos, std::string_view text, float size, ImU32 colour, float wrap = 0);
// The same in italics: the glyphs slanted, for want of an italic face.
void paint_italic(ImDrawList* painter, ImVec2 pos, std::string_view text, float size, ImU32 colour, float wrap = 0);

// Seconds since `job_started` (0 when there is none or the clock reads earlier).
double elapsed_seconds(const KorvanApp& app);

// A top-down column over the current drawing area, every item centred
// horizontally. Spaces are exact: no item spacing is added between items.
class CenteredColumn {
public:
    CenteredColumn();
    CenteredColumn(const CenteredColumn&) = delete;
    CenteredColumn& operator=(const CenteredColumn&) = delete;

    float width() const { return width_; }
    float height() const { return height_; }

    void space(float px);
    // Allocates exactly `size`, senses nothing, returns its rectangle.
    ImRect allocate(ImVec2 size);
    // One line of text at `size` points, drawn unformatted.
    void text(std::string_view text, float size, Rgba colour);
    // Text wrapped at the column's width, the block centred.
    void wrapped_text(std::string_view text, float size, Rgba colour);
    // The toolkit's spinner at its default size, in the text colour.
    void spinner();

    enum class Look { Primary, Secondary };
    struct Button {
        const char* label;  // a program text: it is also the button's identity
        float min_width;
        Look look;
    };
    // A left-to-right row of buttons 32 high with `gap` between them, centred
    // as a block of their minimum widths. Returns the index of the one clicked.
    // Each button is recorded for tests under `probe_prefix` + its index.
    std::optional<std::size_t> button_row(std::initializer_list<Button> buttons, float gap, const Palette& palette,
                                          std::string_view probe_prefix);

private:
    float left_ = 0.0f;
    float width_ = 0.0f;
    float height_ = 0.0f;
    ScopedStyleVar spacing_;
};

// The toolkit's spinner at `centre`; it turns with the clock.
void paint_spinner(ImDrawList* painter, ImVec2 centre, float radius, ImU32 colour);

// The archive glyph: a box with a tab and a zipper, scaled to `rect`.
void paint_archive_icon(ImDrawList* painter, const ImRect& rect, const Palette& palette);

// Jobs without a total: glyph, title, spinner, subtitle and, when given, a note below.
void render_spinner_view(std::string_view title, std::string_view subtitle, const Palette& palette,
                         std::string_view note = {});

// Jobs with a total: glyph, title, subtitle, bar (fraction clamped to 0..1;
// not a number draws the track alone), detail and an optional extra line.
void render_progress_view(const Palette& palette, std::string_view title, std::string_view subtitle,
                          float fraction, std::string_view detail, std::optional<std::string_view> extra);

// How soon the running job's views want the next frame.
inline constexpr std::chrono::milliseconds kJobFrame{50};

// Share done for a progress bar: 0 when nothing is expected.
float progress_fraction(std::size_t done, std::uint64_t total);

// The views of the states Editing, Compressing and Testing.
void render_editing(const KorvanApp& app);
void render_compressing(const KorvanApp& app);
void render_testing(const KorvanApp& app);

}  // namespace korvan
