// The tar walk over hostile bytes, through the decoder stream this target is
// built for (KORVAN_FUZZ_CODEC: plain, gz, bz2, xz or zst): the listing,
// which skips entry data, and a walk that reads every entry's data as
// extraction does.
#include "fuzz_support.hpp"
#include "lib/tar/tar_archive.hpp"
#include "lib/tar/tar_stream.hpp"
#include "lib/tar/tar_walk.hpp"

namespace {

#define KORVAN_CODEC_plain korvan::ArchiveFormat::Tar
#define KORVAN_CODEC_gz korvan::ArchiveFormat::TarGz
#define KORVAN_CODEC_bz2 korvan::ArchiveFormat::TarBz2
#define KORVAN_CODEC_xz korvan::ArchiveFormat::TarXz
#define KORVAN_CODEC_zst korvan::ArchiveFormat::TarZst
#define KORVAN_CODEC_OF(codec) KORVAN_CODEC_##codec
#define KORVAN_CODEC(codec) KORVAN_CODEC_OF(codec)
constexpr korvan::ArchiveFormat kFormat = KORVAN_CODEC(KORVAN_FUZZ_CODEC);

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
    const auto& path = file.hold({data, size});
    (void)korvan::tar::list_tar(path, kFormat);
    read_all_data(path);
    return 0;
}
