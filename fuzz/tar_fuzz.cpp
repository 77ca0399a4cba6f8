// The tar walk over hostile bytes, through the decoder stream this target is
// built for (KORVAN_FUZZ_FORMAT: Tar, TarGz, TarBz2, TarXz or TarZst): the
// listing, which skips entry data, and a walk that reads every entry's data as
// extraction does.
//
// For a compressed format the first input byte picks what the rest is: even,
// the compressed stream as it stands (the decoder meets the damage); odd, a
// tar image that is compressed here first (the walk meets the damage through
// a sound stream, which mutated compressed bytes almost never decode to).
#include <bzlib.h>
#include <lzma.h>
#include <zlib.h>
#include <zstd.h>

#include <vector>

#include "fuzz_support.hpp"
#include "lib/tar/tar_archive.hpp"
#include "lib/tar/tar_stream.hpp"
#include "lib/tar/tar_walk.hpp"

namespace {

using korvan::ArchiveFormat;
using korvan::fuzz::Bytes;
constexpr ArchiveFormat kFormat = ArchiveFormat::KORVAN_FUZZ_FORMAT;

[[maybe_unused]] std::vector<std::uint8_t> gzip(Bytes tar) {
    z_stream z{};
    if (deflateInit2(&z, 1, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY) != Z_OK) return {};
    std::vector<std::uint8_t> out(deflateBound(&z, tar.size()) + 32);
    z.next_in = const_cast<Bytef*>(tar.data());
    z.avail_in = static_cast<uInt>(tar.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

[[maybe_unused]] std::vector<std::uint8_t> compressed(Bytes tar) {
    std::vector<std::uint8_t> out;
    auto* in = const_cast<std::uint8_t*>(tar.data());
    if constexpr (kFormat == ArchiveFormat::TarGz) {
        out = gzip(tar);
    } else if constexpr (kFormat == ArchiveFormat::TarBz2) {
        out.resize(tar.size() + tar.size() / 100 + 601);
        auto size = static_cast<unsigned>(out.size());
        if (BZ2_bzBuffToBuffCompress(reinterpret_cast<char*>(out.data()), &size, reinterpret_cast<char*>(in),
                                     static_cast<unsigned>(tar.size()), 1, 0, 0) != BZ_OK) {
            size = 0;
        }
        out.resize(size);
    } else if constexpr (kFormat == ArchiveFormat::TarXz) {
        out.resize(lzma_stream_buffer_bound(tar.size()));
        std::size_t size = 0;
        if (lzma_easy_buffer_encode(0, LZMA_CHECK_CRC32, nullptr, in, tar.size(), out.data(), &size, out.size()) !=
            LZMA_OK) {
            size = 0;
        }
        out.resize(size);
    } else if constexpr (kFormat == ArchiveFormat::TarZst) {
        out.resize(ZSTD_compressBound(tar.size()));
        const std::size_t size = ZSTD_compress(out.data(), out.size(), in, tar.size(), 1);
        out.resize(ZSTD_isError(size) ? 0 : size);
    }
    return out;
}

void read_all_data(const std::filesystem::path& path) {
    using namespace korvan;
    auto stream = tar::open_tar_reader(path, kFormat);
    if (!stream) return;
    auto walk = tar::TarWalk::open(std::move(*stream));
    if (!walk) return;
    for (;;) {
        auto next = (*walk)->next();
        if (!next || !*next) break;
        auto copied = (*walk)->copy_data([](const void*, std::size_t, la_int64_t) -> Result<void> { return {}; });
        if (!copied) return;
    }
    (void)(*walk)->finish();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static korvan::fuzz::InputFile file;
    Bytes input(data, size);
    std::vector<std::uint8_t> packed;
    if constexpr (kFormat != ArchiveFormat::Tar) {
        if (input.empty()) return 0;
        const bool pack = input.front() & 1;
        input = input.subspan(1);
        if (pack) {
            packed = compressed(input);
            input = packed;
        }
    }
    const auto& path = file.hold(input);
    (void)korvan::tar::list_tar(path, kFormat);
    read_all_data(path);
    return 0;
}
