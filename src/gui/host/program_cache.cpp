/*
 * Reads and writes the single program cache file. It holds a format line, the key, the driver's
 * format number and the binary, and each length is a 32-bit little-endian count. Reading accepts
 * only a regular file owned by the effective user, under the size cap, with the same key and
 * nothing after the binary. Any other file gives nothing, so the caller compiles. Writing builds
 * the whole file in memory, writes it to a temporary named after the process and renames that over
 * the old file.
 */
#include "gui/host/program_cache.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <span>

#include "gui/core/unique_fd.hpp"
#include "lib/zip/byte_reader.hpp"

namespace korvan {
namespace {

// The file: this line, then the key, the format and the driver's bytes, each
// length a little-endian 32-bit number before what it counts.
constexpr std::string_view kMagic = "korvan-gl-program 1\n";
// Mesa's programs take a few kilobytes; anything past this is not one.
constexpr std::size_t kMaxFileBytes = 16u << 20;

void put_u32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    // Lowest byte first: 0x01020304 is written as 04 03 02 01.
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

template <typename Bytes>
void put_counted(std::vector<std::uint8_t>& out, const Bytes& data) {
    put_u32(out, static_cast<std::uint32_t>(data.size()));
    out.insert(out.end(), data.begin(), data.end());
}

// The next 32-bit number, or nothing when fewer bytes are left.
std::optional<std::uint32_t> take_u32(zip::ByteReader& in) {
    if (in.remaining() < sizeof(std::uint32_t)) return std::nullopt;
    return in.u32();
}

// The bytes a length counts, or nothing when the file ends first.
std::optional<std::span<const std::uint8_t>> take_counted(zip::ByteReader& in) {
    const auto length = take_u32(in);
    // The length is checked against what is left before taking, so a damaged length such as
    // 0xFFFFFFFF in a 100-byte file gives nothing.
    if (!length || in.remaining() < *length) return std::nullopt;
    return in.take(*length);
}

std::optional<std::vector<std::uint8_t>> read_own_file(const fs::path& file) {
    // O_NOFOLLOW refuses a symbolic link as the last part of the path; fstat on the open
    // descriptor checks the same file that is then read.
    UniqueFd fd(::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st {};
    if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0) return std::nullopt;
    // A file of another user, anything but a regular file, or one over the cap is refused before
    // any buffer is allocated for it.
    if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || static_cast<std::size_t>(st.st_size) > kMaxFileBytes) {
        return std::nullopt;
    }
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(st.st_size));
    std::size_t got = 0;
    while (got < bytes.size()) {
        const ssize_t n = ::read(fd.get(), bytes.data() + got, bytes.size() - got);
        // An interrupted read is retried. A return of 0 before the buffer is full means the file
        // shrank since fstat, and the whole read gives nothing.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return std::nullopt;
        got += static_cast<std::size_t>(n);
    }
    return bytes;
}

Error store_failure(const fs::path& path, int code) {
    return Error(std::strerror(code)).wrap("Cannot store " + path.native());
}

}  // namespace

fs::path program_cache_file(const char* xdg_cache_home, const char* home) {
    // Relative values are passed over; the empty path returned when both fail makes the renderer
    // skip the cache.
    if (xdg_cache_home != nullptr && xdg_cache_home[0] == '/') return fs::path(xdg_cache_home) / "korvan" / "gl-program";
    if (home != nullptr && home[0] == '/') return fs::path(home) / ".cache" / "korvan" / "gl-program";
    return {};
}

std::optional<ProgramBinary> read_program_binary(const fs::path& file, std::string_view key) {
    const auto bytes = read_own_file(file);
    if (!bytes) return std::nullopt;
    zip::ByteReader in(*bytes);
    const auto magic = in.take(kMagic.size());
    if (std::string_view(reinterpret_cast<const char*>(magic.data()), magic.size()) != kMagic) return std::nullopt;
    const auto stored_key = take_counted(in);
    const auto format = take_u32(in);
    const auto program = take_counted(in);
    // Trailing bytes or an empty program mark the file as damaged.
    if (!stored_key || !format || !program || program->empty() || in.remaining() != 0) return std::nullopt;
    if (std::string_view(reinterpret_cast<const char*>(stored_key->data()), stored_key->size()) != key) {
        return std::nullopt;
    }
    return ProgramBinary{.key = std::string(key), .format = *format, .bytes = {program->begin(), program->end()}};
}

Result<void> write_program_binary(const fs::path& file, const ProgramBinary& binary) {
    std::vector<std::uint8_t> out(kMagic.begin(), kMagic.end());
    put_counted(out, binary.key);
    put_u32(out, binary.format);
    put_counted(out, binary.bytes);
    std::error_code ec;
    // The chmod runs only when folders were made, and only on the last one; an existing folder
    // keeps its mode.
    if (fs::create_directories(file.parent_path(), ec)) ::chmod(file.parent_path().c_str(), 0700);
    if (ec) return fail(store_failure(file.parent_path(), ec.value()));
    // The process ID keeps two starts from writing the same temporary; O_EXCL fails rather than
    // reuse a file left behind under that name.
    const fs::path temporary = file.native() + ".new-" + std::to_string(::getpid());
    UniqueFd fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (fd.get() < 0) return fail(store_failure(temporary, errno));
    int code = write_all(fd.get(), out);
    // A close error counts only when the write succeeded, so the first error is the one reported.
    if (fd.close() != 0 && code == 0) code = errno;
    // The rename replaces the old file in one step, so a reader finds either the old file or the
    // new one, never part of one.
    if (code == 0 && ::rename(temporary.c_str(), file.c_str()) != 0) code = errno;
    if (code != 0) {
        ::unlink(temporary.c_str());
        return fail(store_failure(file, code));
    }
    return {};
}

}  // namespace korvan
