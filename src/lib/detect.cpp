#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

#include "lib/common/utf8.hpp"
#include "lib/engine.hpp"

namespace korvan {

std::string_view format_name(ArchiveFormat format) {
    switch (format) {
        case ArchiveFormat::Zip: return "Zip";
        case ArchiveFormat::SevenZ: return "SevenZ";
        case ArchiveFormat::Rar: return "Rar";
        case ArchiveFormat::Tar: return "Tar";
        case ArchiveFormat::TarGz: return "TarGz";
        case ArchiveFormat::TarBz2: return "TarBz2";
        case ArchiveFormat::TarXz: return "TarXz";
        case ArchiveFormat::TarZst: return "TarZst";
    }
    return "Unknown";
}

namespace {

// Enough for the magic of a tar header block, which lies at offset 257.
constexpr std::size_t kHeadSize = 512;

struct Signature {
    std::string_view bytes;
    ArchiveFormat format;
};

// Compared in order; the first match decides. bzip2 is checked whole below:
// its first two bytes alone also begin many a plain tar's first name.
constexpr std::array<Signature, 6> kSignatures{{
    {{"\x50\x4B\x03\x04", 4}, ArchiveFormat::Zip},
    {{"\x37\x7A\xBC\xAF\x27\x1C", 6}, ArchiveFormat::SevenZ},
    {{"\x52\x61\x72\x21\x1A\x07", 6}, ArchiveFormat::Rar},
    {{"\x1F\x8B", 2}, ArchiveFormat::TarGz},
    {{"\xFD\x37\x7A\x58\x5A\x00", 6}, ArchiveFormat::TarXz},
    {{"\x28\xB5\x2F\xFD", 4}, ArchiveFormat::TarZst},
}};

// "BZh", the block size digit, then the magic of the first block or, for a
// stream without data, of its end.
bool is_bzip2(std::string_view head) {
    if (head.size() < 10 || !head.starts_with("BZh") || head[3] < '1' || head[3] > '9') return false;
    const std::string_view magic = head.substr(4, 6);
    return magic == "\x31\x41\x59\x26\x53\x59" || magic == "\x17\x72\x45\x38\x50\x90";
}

// The ustar magic of a first header block: POSIX "ustar\0" or GNU "ustar  \0".
bool is_tar(std::string_view head) {
    if (head.size() < 265) return false;
    const std::string_view magic = head.substr(257, 8);
    return magic.starts_with(std::string_view("ustar\0", 6)) || magic == std::string_view("ustar  \0", 8);
}

struct Suffix {
    std::string_view text;
    ArchiveFormat format;
};

constexpr std::array<Suffix, 12> kSuffixes{{
    {".tar.gz", ArchiveFormat::TarGz},   {".tgz", ArchiveFormat::TarGz},
    {".tar.bz2", ArchiveFormat::TarBz2}, {".tbz2", ArchiveFormat::TarBz2},
    {".tar.xz", ArchiveFormat::TarXz},   {".txz", ArchiveFormat::TarXz},
    {".tar.zst", ArchiveFormat::TarZst}, {".tzst", ArchiveFormat::TarZst},
    {".tar", ArchiveFormat::Tar},        {".zip", ArchiveFormat::Zip},
    {".7z", ArchiveFormat::SevenZ},      {".rar", ArchiveFormat::Rar},
}};

std::optional<ArchiveFormat> by_content(std::string_view head) {
    // Fewer than 4 bytes: no signature is tried at all.
    if (head.size() < 4) return std::nullopt;
    for (const auto& sig : kSignatures) {
        if (head.starts_with(sig.bytes)) return sig.format;
    }
    if (is_bzip2(head)) return ArchiveFormat::TarBz2;
    if (is_tar(head)) return ArchiveFormat::Tar;
    return std::nullopt;
}

std::string lowered_file_name(const fs::path& path) {
    const std::string name = path.filename().native();
    if (name.empty() || name == "." || name == "..") return {};
    std::string text = lossy_utf8(name);
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

std::optional<ArchiveFormat> by_name(const fs::path& path) {
    const std::string name = lowered_file_name(path);
    for (const auto& suffix : kSuffixes) {
        if (name.ends_with(suffix.text)) return suffix.format;
    }
    return std::nullopt;
}

}  // namespace

Result<ArchiveFormat> detect_format(const fs::path& path) {
    // Non-blocking, so a named pipe without a writer cannot hold the caller
    // (often the window); such a read gives nothing and the name decides.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return fail(Error::from_errno(errno).wrap("파일 열기 실패"));
    char head[kHeadSize];
    // One read; a short count is taken as it comes and a failure falls back to the name.
    const ssize_t got = ::read(fd, head, sizeof head);
    ::close(fd);
    if (got > 0) {
        if (auto format = by_content(std::string_view(head, static_cast<std::size_t>(got)))) return *format;
    }
    if (auto format = by_name(path)) return *format;
    return fail("지원하지 않는 아카이브 형식: " + lossy_utf8(path.native()));
}

}  // namespace korvan
