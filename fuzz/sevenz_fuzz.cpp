// The 7z header reader on hostile bytes. The two CRCs of the signature header
// are made to match first, so mutations reach the header database instead of
// stopping at the checksum.
#include <cstring>
#include <vector>

#include "fuzz_support.hpp"
#include "lib/sevenz/sevenz_archive.hpp"

namespace {

constexpr std::size_t kSignatureHeaderSize = 32;

std::uint64_t load64(const std::uint8_t* p) {
    std::uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = v << 8 | p[i];
    return v;
}

void store32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

void match_checksums(std::vector<std::uint8_t>& file) {
    if (file.size() < kSignatureHeaderSize) return;
    const std::uint64_t offset = load64(&file[12]);
    const std::uint64_t size = load64(&file[20]);
    const std::uint64_t room = file.size() - kSignatureHeaderSize;
    if (offset <= room && size <= room - offset) {
        const auto* next = file.data() + kSignatureHeaderSize + offset;
        store32(&file[28], korvan::fuzz::crc32_of({next, static_cast<std::size_t>(size)}));
    }
    store32(&file[8], korvan::fuzz::crc32_of({&file[12], 20}));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static korvan::fuzz::InputFile file;
    std::vector<std::uint8_t> archive(data, data + size);
    match_checksums(archive);
    (void)korvan::sevenz::list_7z(file.hold(archive));
    return 0;
}
