/*
 * Draws the archive entry table's header and body rows and builds the texts its cells show. Each
 * body row is one full-width selectable drawn first, with its cell texts laid over it. Clicks on a
 * row change the cursor, selection and preview at once. Going up, entering a folder, opening an
 * entry or a menu action is only written to the shared outcome, for the caller to apply after the
 * table. Glyphs and kind labels come from fixed suffix and extension tables.
 */
#include "gui/browser/entry_rows.hpp"

#include <imgui.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <utility>

#include "gui/core/name_order.hpp"
#include "gui/platform/fonts.hpp"
#include "gui/platform/glyphs.hpp"
#include "gui/preview/preview_dispatch.hpp"
#include "gui/widgets/probe.hpp"
#include "gui/widgets/row_layout.hpp"
#include "gui/widgets/scoped.hpp"
#include "gui/widgets/theme.hpp"
#include "gui/window/progress_views.hpp"

namespace korvan {
namespace {

// Font size used for the glyph column's text.
constexpr float kGlyphSize = 14.0f;

// Twelve slots per rule; shorter rules leave the rest as empty views, which the lookup must skip
// since an empty suffix ends every name.
struct GlyphRule {
    std::array<std::string_view, 12> suffixes;
    std::string_view glyph;
};

// Tested in this order; the first rule with a matching suffix wins.
constexpr std::array<GlyphRule, 9> kGlyphRules{{
    {{".rs", ".py", ".js", ".ts", ".go", ".java", ".c", ".cpp", ".h", ".swift", ".rb", ".cs"}, "◇"},
    {{".png", ".jpg", ".jpeg", ".gif", ".bmp", ".webp", ".svg", ".ico"}, "▣"},
    {{".txt", ".md", ".rtf"}, "≡"},
    {{".pdf"}, "▤"},
    {{".zip", ".7z", ".rar", ".tar", ".gz", ".bz2", ".xz", ".zst"}, "▨"},
    {{".json", ".xml", ".yaml", ".yml", ".toml", ".ini", ".cfg"}, "⚙"},
    {{".html", ".htm", ".css"}, "◈"},
    {{".exe", ".app", ".bin", ".sh", ".bat"}, "▸"},
    {{".mp3", ".wav", ".flac", ".mp4", ".mov", ".avi", ".mkv"}, "▷"},
}};

// Keyed by the text after the last dot, without the dot, and searched front to back: "x.tar.gz" is
// looked up as "gz" and shows "GZip archive"; a name with no dot is looked up whole, so a file
// named "zip" counts as a ZIP archive.
constexpr std::pair<std::string_view, std::string_view> kKinds[] = {
    {"c", "C source"},          {"h", "C header"},          {"hpp", "C header"},
    {"cc", "C++ source"},       {"cpp", "C++ source"},      {"cxx", "C++ source"},
    {"cs", "C# source"},        {"rs", "Rust source"},      {"py", "Python source"},
    {"js", "JavaScript"},       {"ts", "TypeScript"},       {"go", "Go source"},
    {"rb", "Ruby source"},      {"java", "Java source"},    {"swift", "Swift source"},
    {"md", "Markdown"},         {"sh", "Shell script"},     {"zsh", "Shell script"},
    {"bash", "Shell script"},   {"png", "PNG image"},       {"jpg", "JPEG image"},
    {"jpeg", "JPEG image"},     {"gif", "GIF image"},       {"bmp", "BMP image"},
    {"svg", "SVG image"},       {"ico", "Icon"},            {"tif", "TIFF image"},
    {"tiff", "TIFF image"},     {"webp", "WebP image"},     {"zip", "ZIP archive"},
    {"7z", "7-Zip archive"},    {"rar", "RAR archive"},     {"tar", "TAR archive"},
    {"gz", "GZip archive"},     {"tgz", "GZip archive"},    {"bz2", "BZip2 archive"},
    {"tbz2", "BZip2 archive"},  {"xz", "XZ archive"},       {"txz", "XZ archive"},
    {"zst", "Zstd archive"},    {"tzst", "Zstd archive"},   {"txt", "Plain text"},
    {"rtf", "Rich text"},       {"pdf", "PDF document"},    {"doc", "Word document"},
    {"docx", "Word document"},  {"xls", "Excel spreadsheet"}, {"xlsx", "Excel spreadsheet"},
    {"ppt", "PowerPoint"},      {"pptx", "PowerPoint"},     {"csv", "CSV document"},
    {"xml", "XML document"},    {"json", "JSON"},           {"yml", "YAML"},
    {"yaml", "YAML"},           {"toml", "TOML"},           {"ini", "Config file"},
    {"cfg", "Config file"},     {"htm", "HTML document"},   {"html", "HTML document"},
    {"css", "CSS stylesheet"},  {"exe", "Application"},     {"app", "Application"},
    {"bat", "Batch file"},      {"cmd", "Batch file"},      {"mp3", "MP3 audio"},
    {"wav", "WAV audio"},       {"aac", "AAC audio"},       {"flac", "FLAC audio"},
    {"m4a", "MPEG-4 audio"},    {"mp4", "MPEG-4 video"},    {"mov", "QuickTime movie"},
    {"avi", "AVI video"},       {"mkv", "Matroska video"},  {"ttf", "TrueType font"},
    {"otf", "OpenType font"},   {"woff", "Web font"},       {"woff2", "Web font"},
    {"dmg", "Disk image"},      {"iso", "Disk image"},      {"log", "Log file"},
    {"sql", "SQL file"},        {"plist", "Property list"}, {"parquet", "Parquet data"},
};

// A positive `size` switches to that font size for this cell only, and without a colour the
// style's text colour is kept; the line is centred vertically in the row. The scoped font and
// colour are popped once the cell's text is done.
void cell_text(int column, std::string_view text, std::optional<Rgba> colour, float size = 0) {
    ImGui::TableSetColumnIndex(column);
    std::optional<ScopedFont> font;
    if (size > 0) font.emplace(font_at(size));
    centre_line_in_row(kEntryRowHeight);
    const std::string shown = display_text(text);
    if (colour) {
        ScopedColor text_colour(ImGuiCol_Text, to_u32(*colour));
        ImGui::TextUnformatted(shown.c_str());
    } else {
        ImGui::TextUnformatted(shown.c_str());
    }
}

// The whole row as one clickable item, drawn in the selected look when asked.
// The glyph of a selected row takes the selection's outline colour.
void row_item(std::size_t row, bool selected) {
    ImGui::TableSetColumnIndex(0);
    // Twice the cell padding is taken off so that, with the padding, the selectable fills
    // kEntryRowHeight. Overlap lets the cell texts drawn next sit on top of it, and the cursor
    // goes back to its start so the glyph begins at the row's left edge. The row is named to the
    // probe only while a probe is set.
    const float height = kEntryRowHeight - 2 * ImGui::GetStyle().CellPadding.y;
    const ImVec2 start = ImGui::GetCursorPos();
    ImGui::Selectable("##row", selected,
                      ImGuiSelectableFlags_SpanAllColumns | ImGuiSelectableFlags_AllowItemOverlap |
                          ImGuiSelectableFlags_AllowDoubleClick,
                      {0, height});
    if (probe::detail::current != nullptr) probe::item("entries.row" + std::to_string(row));
    ImGui::SetCursorPos(start);  // the glyph is drawn over the row's first cell
}

// Both test the last item, so they must run right after row_item, before the cell texts add items.
bool clicked() { return ImGui::IsItemHovered() && ImGui::IsMouseClicked(ImGuiMouseButton_Left); }
bool double_clicked() { return ImGui::IsItemHovered() && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left); }

// A single click already goes up, not only a double click. At the top level of a nested archive
// the Kind column reads "Parent Archive", since going up then reopens the enclosing archive.
void parent_row(KorvanApp& app, const EntryRowsFrame& frame) {
    const bool selected = app.list_cursor == 0u;
    row_item(0, selected);
    if (clicked() || double_clicked()) {
        app.list_cursor = 0;
        app.right_pane_focused = false;
        frame.outcome.go_up = true;
    }
    const Palette& palette = app.palette;
    cell_text(0, "▲", selected ? std::optional(palette.accent) : std::nullopt, kGlyphSize);
    cell_text(1, "..", selected ? palette.on_accent : palette.accent);
    const bool archive_parent = !frame.inside_folder && frame.nested;
    cell_text(4, archive_parent ? "Parent Archive" : "Parent Folder", palette.text_muted);
}

// A click selects (Ctrl or Super toggles) and previews a real file entry.
void click_item(KorvanApp& app, const ArchiveBrowseItem& item, std::size_t row) {
    app.right_pane_focused = false;
    app.list_cursor = row;
    if (item.is_made_up()) return;
    if (auto* browsing = std::get_if<state::Browsing>(&app.state)) {
        const ImGuiIO& io = ImGui::GetIO();
        if (io.KeyCtrl || io.KeySuper) {
            if (!browsing->selected.erase(item.entry_index)) browsing->selected.insert(item.entry_index);
        } else {
            browsing->selected = {item.entry_index};
        }
    }
    if (item.is_dir) return;
    app.preview_visible = true;
    trigger_preview_for_entry(app, item.entry_index, item.path, item.size.value_or(0));
}

// Made-up rows look selected by the cursor and real entries by the selection set, so several rows
// can look selected at once.
bool looks_selected(const KorvanApp& app, const ArchiveBrowseItem& item, std::size_t row) {
    if (item.is_made_up()) return app.list_cursor == row;
    const auto* browsing = std::get_if<state::Browsing>(&app.state);
    return browsing != nullptr && browsing->selected.contains(item.entry_index);
}

void item_row(KorvanApp& app, const EntryRowsFrame& frame, std::size_t row) {
    // The item index is the row less the parent row. The click is handled before the double click,
    // and in ImGui a double click's second press is also a click, so the row is selected and
    // previewed as well as entered or opened. Only real entries get a context menu; its argument
    // is whether the entry is a file.
    const ArchiveBrowseItem item = frame.rows.item(row - frame.parent_rows);
    const bool selected = looks_selected(app, item, row);
    row_item(row, selected);
    if (clicked()) click_item(app, item, row);
    if (double_clicked()) {
        if (item.is_dir) {
            frame.outcome.enter_folder = item.path;
        } else if (!item.is_made_up()) {
            frame.outcome.open_entry = {item.entry_index, item.path};
        }
    }
    if (!item.is_made_up()) {
        if (ScopedPopupContextItem menu("##entry_menu"); menu) {
            if (auto action = entry_context_menu(!item.is_dir)) frame.outcome.menu_action = {item.entry_index, *action};
        }
    }
    const Palette& palette = app.palette;
    cell_text(0, entry_glyph(item), selected ? std::optional(palette.accent) : std::nullopt, kGlyphSize);
    cell_text(1, item.display_name, selected ? palette.on_accent : item.is_dir ? palette.accent : palette.text);
    cell_text(2, size_cell_text(item), item.is_dir ? palette.text_muted : palette.text_secondary);
    cell_text(3, packed_cell_text(item), palette.text_secondary);
    cell_text(4, kind_label(item), palette.text_muted);
    cell_text(5, item.method == EntryMethod::NoMethod ? std::string_view("-") : method_name(item.method), palette.text_muted);
    cell_text(6, modified_cell_text(item.modified), palette.text_muted);
}

}  // namespace

// Names are lowered first, so "PHOTO.JPG" matches ".jpg" and gets "▣"; a name ending in '/' counts
// as a folder. Suffixes include the dot, so "x.tar.gz" gets the archive glyph through ".gz".
std::string_view entry_glyph(const ArchiveBrowseItem& item) {
    if (item.is_dir) return "▶";
    const std::string name = ascii_lower(item.display_name);
    if (name.empty()) return "□";
    if (name.ends_with('/')) return "▶";
    for (const GlyphRule& rule : kGlyphRules) {
        for (std::string_view suffix : rule.suffixes) {
            if (!suffix.empty() && std::string_view(name).ends_with(suffix)) return rule.glyph;
        }
    }
    return "□";
}

// A name ending in a dot looks up the empty text, which no entry has, so it is a "Document".
std::string_view kind_label(const ArchiveBrowseItem& item) {
    if (item.is_dir) return "Folder";
    const std::string name = ascii_lower(item.display_name);
    const std::size_t dot = name.rfind('.');
    const std::string_view key = dot == std::string::npos ? std::string_view(name) : std::string_view(name).substr(dot + 1);
    for (const auto& [known, kind] : kKinds) {
        if (known == key) return kind;
    }
    return "Document";
}

// A prefix of only slashes strips to empty and gives plain "Name".
std::string name_header_text(std::string_view browse_prefix) {
    while (browse_prefix.ends_with('/')) browse_prefix.remove_suffix(1);
    if (browse_prefix.empty()) return "Name";
    return "Name  /" + std::string(browse_prefix);
}

// A folder with a known size shows it; a file of unknown size shows 0 as formatted by
// byte_size_text.
std::string size_cell_text(const ArchiveBrowseItem& item) {
    if (item.is_dir && !item.size) return "--";
    return byte_size_text(item.size.value_or(0));
}

std::string packed_cell_text(const ArchiveBrowseItem& item) {
    return item.compressed_size ? byte_size_text(*item.compressed_size) : "--";
}

// Each field is widened to unsigned and zero-padded; snprintf truncates rather than writing past
// the 32-byte buffer.
std::string modified_cell_text(const std::optional<EntryDateTime>& modified) {
    if (!modified) return "-";
    char text[32];
    std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u", unsigned(modified->year), unsigned(modified->month),
                  unsigned(modified->day), unsigned(modified->hour), unsigned(modified->minute));
    return text;
}

// The header row is kEntryHeaderHeight tall, the offset scroll_to_row takes off the view. A
// TableHeader label is also its ImGui ID, where "##" hides what follows, so the path is drawn as
// plain text right after an empty header cell.
void file_list_header(bool inside_folder, std::string_view browse_prefix) {
    ImGui::TableNextRow(ImGuiTableRowFlags_Headers, kEntryHeaderHeight);
    static constexpr const char* kLabels[] = {"##glyph", nullptr, "Size", "Packed", "Kind", "Method", "Modified"};
    for (int column = 0; column < 7; ++column) {
        ImGui::TableSetColumnIndex(column);
        if (kLabels[column] != nullptr) {
            ImGui::TableHeader(kLabels[column]);
            continue;
        }
        // The folder is data: drawn as text beside an unlabelled header cell.
        ImGui::TableHeader("##name");
        ImGui::SameLine(0, 0);
        const std::string text = display_text(inside_folder ? name_header_text(browse_prefix) : "Name");
        ImGui::TextUnformatted(text.c_str());
        probe::item("entries.name_header");
    }
}

// The ID scope from the row index keeps each row's "##row" and "##entry_menu" apart; row 0 is the
// parent row when parent_rows is 1.
void file_list_row(KorvanApp& app, const EntryRowsFrame& frame, std::size_t row) {
    ImGui::TableNextRow(ImGuiTableRowFlags_None, kEntryRowHeight);
    ScopedId id(reinterpret_cast<const void*>(static_cast<std::uintptr_t>(row)));  // rows are told apart by position, never by name
    if (row < frame.parent_rows) {
        parent_row(app, frame);
    } else {
        item_row(app, frame, row);
    }
}

}  // namespace korvan
