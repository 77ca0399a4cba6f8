// The ZIP reader on hostile bytes: the central directory and every local
// header, each entry streamed through its decoder, and the engine's own
// listing, one-entry read and test over the same bytes as a file.
#include <algorithm>
#include <array>

#include "fuzz_support.hpp"
#include "lib/engine.hpp"
#include "lib/zip/zip_reader.hpp"

namespace {

// Enough to reach every decoder state a small input can drive, little enough
// that a claimed size of gigabytes costs nothing.
constexpr std::uint64_t kEntryLimit = std::uint64_t(1) << 20;
constexpr std::size_t kEntriesRead = 16;

void read_entries(korvan::zip::Bytes archive) {
    using namespace korvan;
    auto directory = zip::read_central_directory(archive);
    if (!directory) return;
    std::array<std::uint8_t, 16 * 1024> buffer{};
    const std::size_t n = std::min(directory->records.size(), kEntriesRead);
    for (std::size_t i = 0; i < n; ++i) {
        const zip::CentralRecord& record = directory->records[i];
        (void)decode_filename(record.name);
        (void)zip::decode_dos_datetime(record.dos_date, record.dos_time);
        (void)zip::size_is_plausible(record);
        if (!zip::local_data_offset(archive, record)) continue;
        auto reader = zip::EntryReader::open(archive, record);
        if (!reader) continue;
        std::uint64_t produced = 0;
        while (produced < kEntryLimit) {
            auto got = reader->read(buffer);
            if (!got || *got == 0) break;
            produced += *got;
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    korvan::fuzz::run_pool_on_caller();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace korvan;
    static fuzz::InputFile file;
    const fuzz::Bytes bytes(data, size);
    read_entries(bytes);

    const auto& path = file.hold(bytes);
    auto listing = parse_central_directory(path);
    Progress progress{0};
    (void)test_zip_archive(path, progress);
    if (!listing) return 0;
    const std::size_t n = std::min(listing->entries.size(), kEntriesRead);
    for (std::size_t i = 0; i < n; ++i) (void)extract_entry_to_memory(path, i, kEntryLimit);
    return 0;
}
