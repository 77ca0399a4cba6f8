/*
 * Draws the archive-creation form from the CompressSetup state and carries out its buttons.
 * render_compress_setup opens a child window without padding or vertical item spacing, then draws
 * a header, the preset picker and a column of Cards. Widgets write straight into the form, but
 * button presses are only noted in FormClicks and carried out after the child window closes. Row
 * lays items across one control height, and Card paints its frame under content that is drawn
 * first. Two globals are shared between calls: the password field IDs, noted each frame for
 * wiping, and the item spacing the drop-down lists restore.
 */
#include "gui/window/compress_form.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <array>

#include "gui/core/launchers.hpp"
#include "gui/core/toasts.hpp"
#include "gui/widgets/probe.hpp"
#include "gui/widgets/scoped.hpp"
#include "gui/widgets/text_field.hpp"
#include "gui/widgets/theme.hpp"
#include "gui/window/compress_form_logic.hpp"
#include "gui/window/progress_views.hpp"
#include "lib/common/utf8.hpp"

namespace korvan {
namespace {

constexpr float kCardPadding = 14;
constexpr float kCardRounding = 10;
constexpr float kCardGap = 10;
constexpr float kItemGap = 8;
// An input list taller than this scrolls instead of making its card grow.
constexpr float kInputListMax = 100;

// The toolkit IDs of the two password fields, for wiping their edit state.
std::array<ImGuiID, 2> g_password_fields{};
// The style's item spacing from before the form lays its items out without
// any; the drop-down lists keep it.
ImVec2 g_list_spacing;

// What was clicked while drawing; carried out once the form is drawn.
struct FormClicks {
    bool add = false;
    bool browse = false;
    bool generate = false;
    bool create = false;
    bool cancel = false;
};

// Text painted as an item of its own extent at the cursor.
void label(std::string_view text, float size, Rgba colour, float wrap = 0) {
    // Dummy claims the extent as a layout item, which advances the cursor and gives probes an item
    // rectangle. The text is then painted at the position saved before it.
    const ImVec2 extent = measure_text(text, size, wrap);
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::Dummy(extent);
    paint_text(ImGui::GetWindowDrawList(), at, text, size, to_u32(colour), wrap);
}

// A row of items left to right, as high as a standard control, each item
// centred vertically; the row takes its full width in the layout.
class Row {
public:
    // The cursor at construction becomes the row's top-left corner. The height is the frame height
    // of the current font and style.
    explicit Row(float width)
        : left_(ImGui::GetCursorScreenPos().x),
          top_(ImGui::GetCursorScreenPos().y),
          width_(width),
          height_(ImGui::GetFrameHeight()),
          x_(left_) {}
    ~Row() {
        // Rewinds to the corner and adds one dummy of the full width and height. Whatever the
        // items did, the layout then moves down by exactly one row.
        ImGui::SetCursorScreenPos({left_, top_});
        ImGui::Dummy({width_, height_});
    }
    Row(const Row&) = delete;
    Row& operator=(const Row&) = delete;

    float right() const { return left_ + width_; }
    float remaining() const { return right() - x_; }

    // Moves the cursor to the next item of `height`, `gap` after the previous one.
    void place(float height, float gap = kItemGap) {
        // No gap is added before the first item. Later items start `gap` after the previous item's
        // right edge.
        if (x_ > left_) x_ += gap;
        // Centres an item of `height` in the row. For example, a 16-high field in a 20-high row
        // sits 2 px down.
        ImGui::SetCursorScreenPos({x_, top_ + (height_ - height) / 2});
    }
    // Places the next item with its right edge at the row's end.
    void place_right(float width, float height) {
        // Never moves left of where the last item ended. On a crowded row the right-hand item is
        // pushed past the row's end instead of overlapping.
        x_ = std::max(x_, right() - width);
        ImGui::SetCursorScreenPos({x_, top_ + (height_ - height) / 2});
    }
    // Call after each item.
    void advance() { x_ = ImGui::GetItemRectMax().x; }

    void text(std::string_view line, float size, Rgba colour, float gap = kItemGap) {
        // The text's measured height is what centres it in the row.
        place(measure_text(line, size).y, gap);
        label(line, size, colour);
        advance();
    }
    void widget(float gap = kItemGap) { place(ImGui::GetFrameHeight(), gap); }
    void field(float gap = kItemGap) { place(kTextFieldHeight, gap); }

private:
    float left_, top_, width_, height_, x_;
};

// A framed card: inner margin 14, corners 10, `card_bg` fill with a 1-px
// `card_border` outline. The content is drawn first on the upper layer; the
// frame goes underneath once its height is known.
class Card {
public:
    Card(const Palette& palette, float width, std::string_view probe_name)
        : palette_(palette), width_(width), top_left_(ImGui::GetCursorScreenPos()), probe_name_(probe_name) {
        // Channel 1 takes the content. Channel 0 gets the frame later, and Merge outputs channel 0
        // first, so the frame ends up behind the content.
        layers_.Split(ImGui::GetWindowDrawList(), 2);
        layers_.SetCurrentChannel(ImGui::GetWindowDrawList(), 1);
        ImGui::SetCursorScreenPos({top_left_.x + kCardPadding, top_left_.y + kCardPadding});
        // The group gathers the content's extent, which the destructor then reads from the item
        // rectangle after EndGroup.
        ImGui::BeginGroup();
    }
    ~Card() {
        ImGui::EndGroup();
        // The bottom is at least one padding below the top, plus a padding after the content. An
        // empty card is therefore 28 high.
        const float bottom = std::max(ImGui::GetItemRectMax().y, top_left_.y + kCardPadding) + kCardPadding;
        ImDrawList* painter = ImGui::GetWindowDrawList();
        layers_.SetCurrentChannel(painter, 0);
        const ImVec2 bottom_right{top_left_.x + width_, bottom};
        painter->AddRectFilled(top_left_, bottom_right, to_u32(palette_.card_bg), kCardRounding);
        painter->AddRect(top_left_, bottom_right, to_u32(palette_.card_border), kCardRounding, 0, 1.0f);
        // Merging joins the two channels back into the window's draw list before the card's layout
        // item is added.
        layers_.Merge(painter);
        ImGui::SetCursorScreenPos(top_left_);
        // The content's group started inside the padding. Rewinding to the corner and adding a
        // dummy of the whole card makes the card one layout item.
        ImGui::Dummy({width_, bottom - top_left_.y});
        probe::area(probe_name_, top_left_, bottom_right);
    }
    Card(const Card&) = delete;
    Card& operator=(const Card&) = delete;

    float inner_width() const { return width_ - 2 * kCardPadding; }
    const Palette& palette() const { return palette_; }

private:
    // Held by reference, so the palette must outlive the card; each card here lives inside the
    // function that received the palette.
    const Palette& palette_;
    float width_;
    ImVec2 top_left_;
    std::string_view probe_name_;
    ImDrawListSplitter layers_;
};

void space(float px) { ImGui::Dummy({0, px}); }

// Records a control one standard height high about to be drawn at the cursor
// (an open drop-down box leaves no item rectangle to read afterwards).
void probe_frame(std::string_view name, float width) {
    const ImVec2 at = ImGui::GetCursorScreenPos();
    // The area is one frame height high and read from the cursor before the control is drawn.
    probe::area(name, at, {at.x + width, at.y + ImGui::GetFrameHeight()});
}

// The title row of a card that is switched by a check box: the box bound to
// `flag`, then the title in `text` while ticked, `text_muted` while not.
// Returns whether the card's body shows.
bool checked_title_row(const Card& card, const char* id, bool& flag, const char* title,
                       std::string_view probe_name) {
    Row row(card.inner_width());
    row.widget();
    ImGui::Checkbox(id, &flag);
    probe::item(probe_name);
    row.advance();
    // The colour is chosen from the flag after the check box has run, so a click shows in the same
    // frame.
    row.text(title, 12, flag ? card.palette().text : card.palette().text_muted);
    return flag;
}

// A drop-down box over `count` choices; returns the index chosen this frame.
template <class TextOf>
std::optional<std::size_t> choice_box(const char* id, const char* shown, float width, std::size_t count,
                                      std::size_t current, TextOf text_of, std::string_view probe_name) {
    std::optional<std::size_t> chosen;
    probe_frame(probe_name, width);
    ImGui::SetNextItemWidth(width);
    ScopedCombo combo(id, shown);
    // A closed box yields no choice. The guard calls EndCombo only when BeginCombo returned true.
    if (!combo) return chosen;
    // The form zeroes vertical spacing; the open list gets back the spacing saved before that.
    ScopedStyleVar spacing(ImGuiStyleVar_ItemSpacing, g_list_spacing);
    for (std::size_t i = 0; i < count; ++i) {
        // Using the index as ID keeps items with equal texts apart.
        ScopedId row(static_cast<int>(i));
        // A `current` outside 0..count-1 highlights no item; the encryption box relies on this.
        if (ImGui::Selectable(text_of(i), i == current)) chosen = i;
        probe::item(std::string(probe_name) + ".item" + std::to_string(i));
    }
    return chosen;
}

void render_setup_header(const Palette& palette, float available) {
    const auto centred = [available](const char* text, float size, Rgba colour) {
        // Clamped at 0, so text wider than the area starts at the left edge. For example,
        // available 600 and text 100 give x = 250.
        ImGui::SetCursorPosX(std::max(0.0f, (available - measure_text(text, size).x) / 2));
        label(text, size, colour);
    };
    centred("New Archive", 18, palette.text);
    space(4);
    centred("Configure compression settings", 12, palette.text_secondary);
}

void render_preset_list(state::CompressSetup& form) {
    const auto& presets = compress_presets();
    // "Custom" is highlighted when no preset is selected, and choosing it passes nullopt.
    if (ImGui::Selectable("Custom", !form.selected_preset)) choose_preset(form, std::nullopt);
    probe::item("form.preset.custom");
    for (std::size_t i = 0; i < presets.size(); ++i) {
        ScopedId row(static_cast<int>(i));
        if (ImGui::Selectable(presets[i].name.c_str(), form.selected_preset == i)) choose_preset(form, i);
        probe::item("form.preset.item" + std::to_string(i));
    }
}

void render_preset_picker(state::CompressSetup& form, const Palette& palette, float available) {
    // Centres the 440-wide row, or puts it at the left edge when the area is narrower.
    ImGui::SetCursorPosX(std::max(available - 440, 0.0f) / 2);
    Row row(440);
    row.text("Preset:", 12, palette.text_secondary);
    const auto& presets = compress_presets();
    // An index past the preset list shows "Custom", which keeps the lookup on the next lines
    // within range.
    const bool named = form.selected_preset && *form.selected_preset < presets.size();
    row.widget();
    probe_frame("form.preset", 300);
    ImGui::SetNextItemWidth(300);
    ScopedCombo combo("##preset", named ? presets[*form.selected_preset].name.c_str() : "Custom",
                      ImGuiComboFlags_HeightLarge);
    if (!combo) return;
    ScopedStyleVar spacing(ImGuiStyleVar_ItemSpacing, g_list_spacing);
    render_preset_list(form);
}

void render_input_section(state::CompressSetup& form, const Palette& palette, float width, FormClicks& clicks) {
    Card card(palette, width, "form.card.input");
    {
        Row row(card.inner_width());
        row.text("Input  |  " + std::to_string(form.inputs.size()) + " items", 12, palette.text);
        // The width is the small button's text plus frame padding on both sides, so the button's
        // right edge meets the card's inner edge. 24 is the small button's minimum height.
        row.place_right(measure_text("+ Add", 12).x + ImGui::GetStyle().FramePadding.x * 2, 24);
        clicks.add = small_button("+ Add", palette.text_secondary);
        probe::item("form.add");
    }
    space(4);
    const ImVec2 at = ImGui::GetCursorScreenPos();
    // The half-pixel dummy gives the divider a place in the layout; the divider itself is painted
    // over it.
    ImGui::Dummy({card.inner_width(), 0.5f});
    ImGui::GetWindowDrawList()->AddRectFilled(at, {at.x + card.inner_width(), at.y + 0.5f}, to_u32(palette.divider));
    // An empty selection has no list, and the card ends at the divider.
    if (form.inputs.empty()) return;
    // Each row is 2 px of space plus one line of 11.5-pt text. The clipper gets the same value, so
    // its scroll positions match the drawn rows.
    const float line = 2 + measure_text("F", 11.5f).y;
    // For example, with a 15-px line, 3 inputs give 45 px and 10 inputs reach the 100-px cap.
    const float height = std::min(kInputListMax, line * static_cast<float>(form.inputs.size()));
    ScopedChild list("##inputs", {card.inner_width(), height});
    probe::area("form.inputs", ImGui::GetWindowPos(),
                {ImGui::GetWindowPos().x + card.inner_width(), ImGui::GetWindowPos().y + height});
    ImGuiListClipper clipper;
    // The clipper hands out only the rows in view, so a long input list costs only what is
    // visible.
    clipper.Begin(static_cast<int>(form.inputs.size()), line);
    while (clipper.Step()) {
        for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
            const fs::path& input = form.inputs[static_cast<std::size_t>(i)];
            std::error_code ec;
            // A failed check fills ec instead of throwing, and the path is then shown as a file.
            const char* kind = fs::is_directory(input, ec) ? "D" : "F";
            space(2);
            label(std::string(kind) + "  " + lossy_utf8(input.native()), 11.5f, palette.text_secondary);
            probe::item("form.input.row");
        }
    }
}

void render_output_row(state::CompressSetup& form, const Palette& palette, float width, FormClicks& clicks) {
    Row row(width);
    row.field();
    // The field takes all but 80 px, leaving room for the Browse button, and is never narrower
    // than 1 px.
    text_field("##output", form.output_path, std::max(1.0f, width - 80));
    probe::item("form.output");
    row.advance();
    row.place(24);
    clicks.browse = small_button("Browse...", palette.text_secondary);
    probe::item("form.browse");
}

// Said before "Create Archive" replaces anything the user has.
void render_replace_notice(const state::CompressSetup& form, const Palette& palette, float width) {
    const auto notice = replace_notice(form);
    if (!notice) return;
    space(4);
    label(*notice, 11, palette.error, width);
    probe::item("form.replace_notice");
}

void render_output_section(state::CompressSetup& form, const Palette& palette, float width, FormClicks& clicks) {
    Card card(palette, width, "form.card.output");
    { Row(card.inner_width()).text("Output", 12, palette.text, 0); }
    space(4);
    render_output_row(form, palette, card.inner_width(), clicks);
    render_replace_notice(form, palette, card.inner_width());
}

void render_compression_section(state::CompressSetup& form, const Palette& palette, float width) {
    static constexpr CompressMethod kMethods[] = {CompressMethod::Auto, CompressMethod::Store,
                                                  CompressMethod::Deflate, CompressMethod::Bzip2,
                                                  CompressMethod::Zstd};
    Card card(palette, width, "form.card.compression");
    { Row(card.inner_width()).text("Compression", 12, palette.text, 0); }
    space(6);
    {
        Row row(card.inner_width());
        row.text("Method:", 12, palette.text_secondary);
        row.widget();
        // `current` is the enum's integer value, which matches an index into kMethods only while
        // kMethods keeps the enumerators in declaration order.
        const auto chosen = choice_box(
            "##method", method_text(form.method), 160, std::size(kMethods), static_cast<std::size_t>(form.method),
            [](std::size_t i) { return method_text(kMethods[i]); }, "form.method");
        if (chosen) choose_method(form, kMethods[*chosen]);
    }
    const auto range = level_range(form.method);
    // Methods with no level range get no level row.
    if (!range) return;
    space(6);
    Row row(card.inner_width());
    row.text("Level:", 12, palette.text_secondary);
    row.text("fastest", 10, palette.text_muted);
    row.widget();
    // Leaves 120 px for the number box and the "best" label, keeping the slider between 80 and 240
    // wide.
    ImGui::SetNextItemWidth(std::clamp(row.remaining() - 120, 80.0f, 240.0f));
    // AlwaysClamp keeps dragged values inside the method's range.
    ImGui::SliderScalar("##level", ImGuiDataType_S64, &form.level, &range->min, &range->max, nullptr,
                        ImGuiSliderFlags_AlwaysClamp);
    probe::item("form.level");
    row.advance();
    row.widget();
    ImGui::SetNextItemWidth(44);
    // A typed value can fall outside the range, so it is clamped after each change.
    if (ImGui::InputScalar("##level_value", ImGuiDataType_S64, &form.level)) {
        form.level = std::clamp(form.level, range->min, range->max);
    }
    row.advance();
    row.text("best", 10, palette.text_muted);
}

void render_split_section(state::CompressSetup& form, const Palette& palette, float width) {
    Card card(palette, width, "form.card.split");
    if (!checked_title_row(card, "##split", form.split_enabled, "Split Archive", "form.split")) return;
    space(6);
    Row row(card.inner_width());
    row.text("Size:", 12, palette.text_secondary);
    row.field();
    text_field("##split_size", form.split_size_text, 80);
    probe::item("form.split_size");
    row.advance();
    row.widget();
    const auto unit = choice_box(
        "##unit", split_unit_text(form.split_unit), 60, 3, form.split_unit,
        [](std::size_t i) { return split_unit_text(static_cast<std::uint8_t>(i)); }, "form.unit");
    // The chosen index 0..2 is stored directly as the unit code.
    if (unit) form.split_unit = static_cast<std::uint8_t>(*unit);
}

// A label and a 200-wide password field `gap` after it; notes the field's ID.
void password_row(const Card& card, const char* title, float gap, const char* id, SecretText& text,
                  ImGuiID& field_id, std::string_view probe_name) {
    Row row(card.inner_width());
    row.text(title, 12, card.palette().text_secondary);
    row.field(gap);
    secret_field(id, text, 200);
    // Read straight after the field, while it is still the last item, so the ID noted belongs to
    // this field.
    field_id = ImGui::GetItemID();
    probe::item(probe_name);
}

void render_encryption_section(state::CompressSetup& form, const Palette& palette, float width,
                               FormClicks& clicks) {
    static constexpr EncryptionKind kOffered[] = {EncryptionKind::Aes256, EncryptionKind::ZipCrypto};
    Card card(palette, width, "form.card.encryption");
    if (!checked_title_row(card, "##encrypt", form.encrypt, "Encrypt", "form.encrypt")) return;
    space(6);
    {
        Row row(card.inner_width());
        row.text("Method:", 12, palette.text_secondary);
        row.widget();
        // An encryption kind not on offer maps to the list size, which highlights no item.
        const std::size_t current = form.encryption == EncryptionKind::Aes256      ? 0
                                    : form.encryption == EncryptionKind::ZipCrypto ? 1
                                                                                   : std::size(kOffered);
        const auto chosen = choice_box(
            "##encryption", encryption_text(form.encryption), 160, std::size(kOffered), current,
            [](std::size_t i) { return encryption_text(kOffered[i]); }, "form.encryption");
        if (chosen) form.encryption = kOffered[*chosen];
    }
    space(4);
    // Both IDs are noted every frame this card shows, ready for the wipe after drawing.
    password_row(card, "Password:", 0, "##password", form.password, g_password_fields[0], "form.password");
    space(2);
    password_row(card, "Confirm:", 6, "##password_confirm", form.password_confirm, g_password_fields[1],
                 "form.confirm");
    space(4);
    {
        Row row(card.inner_width());
        // The button is the row's first item, so it gets no gap.
        row.place(24, 0);
        clicks.generate = small_button("Generate Password", palette.text_secondary);
        probe::item("form.generate");
        row.advance();
        row.text("(20 chars, mixed)", 10, palette.text_muted);
    }
    if (passwords_differ(form)) {
        space(4);
        label("Passwords do not match", 11, palette.error);
        probe::item("form.mismatch");
    }
}

void render_metadata_section(state::CompressSetup& form, const Palette& palette, float width) {
    Card card(palette, width, "form.card.metadata");
    if (!checked_title_row(card, "##metadata", form.skip_macos_metadata, "Exclude macOS Metadata",
                           "form.metadata")) {
        return;
    }
    label("Removes .DS_Store, __MACOSX, ._ files for cross-platform compatibility", 10, palette.text_muted,
          card.inner_width());
    probe::item("form.metadata_note");
}

void render_setup_buttons(bool creatable, const Palette& palette, float width, FormClicks& clicks) {
    // 272 is 160 + 12 + 100: the two buttons and the gap between them, centred in the column.
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(0.0f, (width - 272) / 2));
    // When creation isn't possible, the same button is drawn with a muted copy of the palette
    // inside a disabled block, and its result is ignored.
    if (creatable) {
        clicks.create = primary_button("Create Archive", palette, {160, 32});
    } else {
        Palette muted = palette;
        muted.accent = palette.button_bg;
        muted.on_accent = palette.text_muted;
        ScopedDisabled disabled;
        primary_button("Create Archive", muted, {160, 32});
    }
    probe::item("form.create");
    ImGui::SameLine(0, 12);
    clicks.cancel = secondary_button("Cancel", palette, {100, 32});
    probe::item("form.cancel");
}

void render_setup_sections(state::CompressSetup& form, const Palette& palette, float available,
                           FormClicks& clicks) {
    // The column is the area less 40, kept between 340 and 560. For example, 800 gives 560, while
    // 300 gives 340, which is wider than the area.
    const float width = std::clamp(available - 40, 340.0f, 560.0f);
    // Keeps at least 12 px from the left when the column does not fit.
    ImGui::SetCursorPosX(std::max((available - width) / 2, 12.0f));
    ScopedGroup column;
    render_input_section(form, palette, width, clicks);
    space(kCardGap);
    render_output_section(form, palette, width, clicks);
    space(kCardGap);
    render_compression_section(form, palette, width);
    space(kCardGap);
    render_split_section(form, palette, width);
    space(kCardGap);
    render_encryption_section(form, palette, width, clicks);
    space(kCardGap);
    render_metadata_section(form, palette, width);
    space(20);
    // can_create is evaluated against the form as drawn this frame, before any click is handled.
    render_setup_buttons(can_create(form), palette, width, clicks);
    space(16);
}

void fill_generated_password(KorvanApp& app, state::CompressSetup& form) {
    auto password = generate_password();
    if (!password) {
        add_toast(app, Toast::error(password.error().message(), app.seams.now()));
        return;
    }
    // Both fields get the same value, so they match. The generated copy is wiped once it has been
    // copied.
    form.password = *password;
    form.password_confirm = *password;
    wipe_secret(*password);
}

}  // namespace

void render_compress_setup(KorvanApp& app) {
    // Returns without drawing when the state is not CompressSetup.
    auto* form = std::get_if<state::CompressSetup>(&app.state);
    if (form == nullptr) return;
    FormClicks clicks;
    {
        // Pushed before BeginChild so the child takes no padding. The guard is declared first, so
        // it pops after EndChild.
        ScopedStyleVar padding(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
        ScopedChild area("##compress_form", {0, 0}, false);
        // Saved inside the child, before the next push, so the lists get the style's usual
        // spacing.
        g_list_spacing = ImGui::GetStyle().ItemSpacing;
        // Vertical spacing is zero, so every vertical gap on the form comes from an explicit
        // space() call.
        ScopedStyleVar spacing(ImGuiStyleVar_ItemSpacing, ImVec2(kItemGap, 0));
        const float available = ImGui::GetContentRegionAvail().x;
        space(16);
        render_setup_header(app.palette, available);
        space(8);
        render_preset_picker(*form, app.palette, available);
        space(6);
        render_setup_sections(*form, app.palette, available, clicks);
    }
    // Runs after the child window closes. Without force, a field still being typed into keeps its
    // state.
    for (ImGuiID field : g_password_fields) forget_field_edits(field);  // those not being edited
    // The actions run after drawing, outside every guard. Create and cancel exclude each other,
    // and create wins.
    if (clicks.add) app.pending_dialog = dialog::CompressFiles{};
    if (clicks.browse) app.pending_dialog = dialog::SaveArchiveAs{proposed_file_name(form->output_path)};
    if (clicks.generate) fill_generated_password(app, *form);
    if (clicks.create) {
        create_archive_from_form(app);
    } else if (clicks.cancel) {
        reset_app(app);
        // After the reset, force ends even an active password edit and wipes it.
        forget_password_edits();
    }
}

void create_archive_from_form(KorvanApp& app) {
    auto* form = std::get_if<state::CompressSetup>(&app.state);
    // Checked again here, so a call that doesn't come from the button cannot start an invalid job.
    if (form == nullptr || !can_create(*form)) return;
    auto request = compress_request(*form);
    // A refused request becomes a warning or error toast of the kind it carries, and the form
    // stays open.
    if (!request) {
        const Instant now = app.seams.now();
        const CompressRefusal& refusal = request.error();
        add_toast(app, refusal.kind == ToastKind::Warn ? Toast::warn(refusal.message, now)
                                                       : Toast::error(refusal.message, now));
        return;
    }
    start_compress(app, std::move(request->inputs), std::move(request->output), std::move(request->options),
                   std::move(request->may_replace));
    wipe_secret(request->options.password);
    // Once the job has started, any password edit is ended and the toolkit's copies of both
    // passwords are wiped.
    forget_password_edits();
}

void forget_password_edits() {
    // force ends an active edit too, so no copy of either password stays in the toolkit's buffers.
    for (ImGuiID field : g_password_fields) forget_field_edits(field, true);
}

}  // namespace korvan
