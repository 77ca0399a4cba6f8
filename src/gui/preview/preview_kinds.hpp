// What kind of preview an item gets, from its name, kind and size alone.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace korvan {

// Items above this many bytes get no preview, unless their name says text.
inline constexpr std::uint64_t kPreviewSizeLimit = std::uint64_t(20) << 20;

inline constexpr std::array<std::string_view, 9> IMAGE_EXTENSIONS{"png", "jpg",  "gif",  "bmp", "ico",
                                                                  "tif", "jpeg", "webp", "tiff"};
inline constexpr std::array<std::string_view, 13> QUICK_LOOK_EXTENSIONS{
    "pdf", "doc", "xls", "ppt", "rtf", "hwp", "docx", "xlsx", "pptx", "hwpx", "pages", "numbers", "keynote"};
inline constexpr std::array<std::string_view, 45> TEXT_EXTENSIONS{
    "c",    "h",    "js",   "ts",   "rs",    "py",     "go",     "rb",        "sh",         "md",   "kt",   "txt",
    "csv",  "xml",  "htm",  "css",  "cpp",   "hpp",    "php",    "zsh",       "yml",        "ini",  "cfg",  "rst",
    "log",  "sql",  "kts",  "env",  "tsx",   "jsx",    "vue",    "json",      "html",       "java", "bash", "fish",
    "toml", "yaml", "conf", "swift", "gradle", "svelte", "makefile", "gitignore", "dockerfile"};
// Compared with the end of an entry's lower-cased path.
inline constexpr std::array<std::string_view, 33> LARGE_TEXT_SUFFIXES{
    ".txt", ".md",   ".json", ".xml", ".html", ".htm", ".css", ".js",  ".ts",   ".rs",   ".py",
    ".go",  ".java", ".c",    ".h",   ".cpp",  ".toml", ".yaml", ".yml", ".csv", ".log", ".sh",
    ".bat", ".swift", ".kt",  ".rb",  ".ini",  ".cfg", ".conf", ".env", ".gitignore", ".dockerfile", ".sql"};

// The text after the last "." when it is 1 to 10 bytes without a blank, in
// ASCII lower case; otherwise empty.
std::string preview_extension(std::string_view name);

// Where a request goes: one of the worker kinds, or a message.
enum class PreviewRoute : std::uint8_t {
    FolderSummary,
    Text,
    Image,
    QuickLook,
    ArchiveListing,
    TooLarge,  // "File too large for preview (>20MB)"
    Parquet,   // "Parquet preview: coming soon"
};

// A file-system item: its file name (empty when the path ends in no normal
// name), whether it is a folder and its size (0 when unknown).
PreviewRoute route_fs_preview(std::string_view name, bool is_dir, std::uint64_t size);
// An archive entry: its full path inside the archive and its size (0 when unrecorded).
PreviewRoute route_entry_preview(std::string_view path, std::uint64_t size);

}  // namespace korvan
