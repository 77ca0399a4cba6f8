/*
 * Decides from a name's suffix alone whether it names an archive, without touching the file
 * system. The name is lower-cased byte by byte, then checked against the compound tar suffixes and
 * finally against the extension of its last path component.
 */
#include "gui/core/archive_names.hpp"

#include <algorithm>
#include <array>
#include <string>

namespace korvan {
namespace {

// Lower-casing only ASCII is enough here: no other letter lower-cases into
// the ASCII letters of these suffixes.
std::string ascii_lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) {
        return static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
    });
    return out;
}

}  // namespace

bool is_archive_ext(std::string_view name) {
    const std::string lower = ascii_lower(name);
    // The compound suffixes are checked on the whole lowered text, so "backup.TAR.GZ" becomes
    // "backup.tar.gz" and returns true here.
    constexpr std::array<std::string_view, 5> kTarSuffixes{".tar.gz", ".tar.xz", ".tar.bz2", ".tar.zst", ".tgz"};
    for (std::string_view suffix : kTarSuffixes) {
        if (lower.ends_with(suffix)) return true;
    }
    // Only the part after the last "/" counts, so "dir.zip/readme" has no dot in "readme" and
    // returns false.
    const auto slash = lower.rfind('/');
    const std::string_view component = std::string_view(lower).substr(slash == std::string::npos ? 0 : slash + 1);
    const auto dot = component.rfind('.');
    // A dot at 0 means a hidden name like ".zip", which has no extension.
    if (dot == std::string_view::npos || dot == 0 || component == "..") return false;
    const std::string_view ext = component.substr(dot + 1);
    constexpr std::array<std::string_view, 8> kExtensions{"zip", "7z", "rar", "tar", "gz", "xz", "bz2", "zst"};
    return std::find(kExtensions.begin(), kExtensions.end(), ext) != kExtensions.end();
}

}  // namespace korvan
