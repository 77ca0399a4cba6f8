// The entry-by-entry walk of a tar byte stream, on libarchive with only the
// tar format enabled. Every header problem (damaged header, checksum mismatch,
// a size field that is not a number, a cut stream, a decoder error) is
// "TAR 엔트리 파싱 실패" with the cause below it; libarchive would otherwise
// resynchronise past a bad checksum.
#pragma once

#include <archive.h>
#include <archive_entry.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "lib/codecs/byte_stream.hpp"

namespace korvan::tar {

inline constexpr const char* kParseFailed = "TAR 엔트리 파싱 실패";

struct TarEntry {
    archive_entry* entry = nullptr;  // owned by the walk; valid until the next call of next()
    std::string raw_path;            // path bytes as stored (long names, pax path and ustar prefix applied)
    // The size the entry's data follows (a pax size record's, else the
    // header's own field); a sparse entry's real size.
    std::optional<std::uint64_t> size;
    std::uint64_t file_size = 0;  // the length of the file a regular or sparse entry is written as
    bool sparse = false;          // GNU sparse (type "S", or GNU sparse pax records): data at offsets, holes between
    bool is_dir = false;          // type flag "5", or an entry extraction makes a folder
};

class TarWalk {
public:
    // A stream without a single byte walks as an archive without entries.
    static Result<std::unique_ptr<TarWalk>> open(ByteStreamPtr stream);
    ~TarWalk();
    TarWalk(const TarWalk&) = delete;
    TarWalk& operator=(const TarWalk&) = delete;

    // The next entry, or nothing at the end of the archive.
    Result<std::optional<TarEntry>> next();
    // Reads past the current entry's data.
    Result<void> skip_data();
    // After the last entry: reads the stream to its end, so that the decoder
    // checks (CRC, length, integrity check) cover all the data handed out.
    Result<void> finish();
    // The current entry's data: calls sink(bytes, size, offset) per block;
    // a sink failure ends the copy with the sink's error.
    template <class Sink>
    Result<void> copy_data(Sink&& sink);

private:
    struct Feed;
    TarWalk();
    Error parse_failure() const;
    std::optional<TarEntry> describe(archive_entry* entry);

    std::unique_ptr<Feed> feed_;
    archive* reader_ = nullptr;
    bool read_through_ = false;  // the current entry's data is read, not skipped (see stores_holes)
};

template <class Sink>
Result<void> TarWalk::copy_data(Sink&& sink) {
    for (;;) {
        const void* buffer = nullptr;
        std::size_t size = 0;
        la_int64_t offset = 0;
        const int rc = archive_read_data_block(reader_, &buffer, &size, &offset);
        if (rc == ARCHIVE_EOF) return {};
        if (rc != ARCHIVE_OK && rc != ARCHIVE_WARN) return fail(parse_failure());
        if (auto r = sink(buffer, size, offset); !r) return r;
    }
}

}  // namespace korvan::tar
