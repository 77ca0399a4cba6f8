#include "lib/tar/tar_walk.hpp"

#include <locale.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <vector>

#include "lib/tar/tar_header.hpp"

namespace korvan::tar {
namespace {

// libarchive converts pax path records from UTF-8 into the thread's locale
// charset; under the "C" locale every non-ASCII path fails. A UTF-8 locale on
// this thread for the walk's lifetime keeps those bytes as stored.
class Utf8LocaleScope {
public:
    Utf8LocaleScope() : utf8_(newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr)) {
        if (utf8_ != nullptr) previous_ = uselocale(utf8_);
    }
    ~Utf8LocaleScope() {
        if (utf8_ == nullptr) return;
        uselocale(previous_);
        freelocale(utf8_);
    }
    Utf8LocaleScope(const Utf8LocaleScope&) = delete;
    Utf8LocaleScope& operator=(const Utf8LocaleScope&) = delete;

private:
    locale_t utf8_;
    locale_t previous_ = nullptr;
};

// Whether a sparse entry stores more bytes than its data regions: a
// Solaris-style entry (SUN.holesdata) stores its holes too. libarchive's
// skip passes over the data regions alone and would stop short of the next
// header there; reading the data passes over the holes as well. `stored` is
// the header's size field; `before_data` the blocks between the header and
// the data (GNU sparse maps and extension headers, which that field may count).
bool stores_holes(archive_entry* entry, std::uint64_t stored, std::uint64_t before_data) {
    if (archive_entry_sparse_reset(entry) == 0) return false;
    std::uint64_t data = 0;
    la_int64_t offset = 0, length = 0;
    while (archive_entry_sparse_next(entry, &offset, &length) == ARCHIVE_OK) data += static_cast<std::uint64_t>(length);
    return stored > before_data && stored - before_data > data;
}

// libarchive types an old-style folder (a regular entry whose name ends in
// "/") as a folder, and extraction makes one: the listing says the same.
bool unpacks_as_folder(archive_entry* entry) {
    return archive_entry_filetype(entry) == AE_IFDIR && archive_entry_hardlink(entry) == nullptr;
}

}  // namespace

// The byte stream as libarchive reads it. The last few chunks handed over are
// kept, so the raw header block of the entry just read can be looked at.
struct TarWalk::Feed {
    static constexpr std::size_t kChunkSize = 64 * 1024;
    static constexpr std::size_t kKept = 3;

    explicit Feed(ByteStreamPtr source) : stream(std::move(source)) {
        for (auto& chunk : chunks) chunk.resize(kChunkSize);
    }

    // Fills the next slot as far as the stream allows; 0 at its end.
    Result<std::size_t> fill_next() {
        current = (current + 1) % kKept;
        auto& chunk = chunks[current];
        std::size_t filled = 0;
        while (filled < chunk.size()) {
            auto n = stream->read(std::span(chunk).subspan(filled));
            if (!n) return fail(std::move(n.error()));
            if (*n == 0) break;
            filled += *n;
        }
        start[current] = fed;
        length[current] = filled;
        fed += filled;
        return filled;
    }

    // Copies the kept bytes at [offset, offset + out.size()); false when any
    // of them is no longer kept.
    bool copy(std::uint64_t offset, std::span<std::uint8_t> out) const {
        std::size_t done = 0;
        while (done < out.size()) {
            const std::uint64_t at = offset + done;
            std::size_t s = 0;
            while (s < kKept && !(at >= start[s] && at < start[s] + length[s])) ++s;
            if (s == kKept) return false;
            const std::size_t n = std::min<std::uint64_t>(out.size() - done, start[s] + length[s] - at);
            std::memcpy(out.data() + done, chunks[s].data() + (at - start[s]), n);
            done += n;
        }
        return true;
    }

    static la_ssize_t read_callback(archive* a, void* client, const void** buffer) {
        auto& feed = *static_cast<Feed*>(client);
        if (feed.primed) {
            feed.primed = false;
        } else if (auto n = feed.fill_next(); !n) {
            archive_set_error(a, EIO, "%s", n.error().message().c_str());
            feed.error = std::move(n.error());
            return -1;
        }
        *buffer = feed.chunks[feed.current].data();
        return static_cast<la_ssize_t>(feed.length[feed.current]);
    }

    static la_int64_t skip_callback(archive* a, void* client, la_int64_t request) {
        auto& feed = *static_cast<Feed*>(client);
        auto n = feed.stream->skip(static_cast<std::uint64_t>(request));
        if (!n) {
            archive_set_error(a, EIO, "%s", n.error().message().c_str());
            feed.error = std::move(n.error());
            return ARCHIVE_FATAL;
        }
        feed.fed += *n;
        return static_cast<la_int64_t>(*n);
    }

    Utf8LocaleScope locale;
    ByteStreamPtr stream;
    std::array<std::vector<std::uint8_t>, kKept> chunks;
    std::array<std::uint64_t, kKept> start{};
    std::array<std::size_t, kKept> length{};
    std::size_t current = kKept - 1;
    std::uint64_t fed = 0;
    bool primed = false;          // the first chunk was read before libarchive started
    std::optional<Error> error;   // the stream's own failure, kept as the cause
};

TarWalk::TarWalk() = default;

TarWalk::~TarWalk() {
    if (reader_ != nullptr) archive_read_free(reader_);
}

Result<std::unique_ptr<TarWalk>> TarWalk::open(ByteStreamPtr stream) {
    std::unique_ptr<TarWalk> walk(new TarWalk());
    walk->feed_ = std::make_unique<Feed>(std::move(stream));
    auto first = walk->feed_->fill_next();
    if (!first) return fail(std::move(first.error()).wrap(kParseFailed));
    if (*first == 0) return walk;
    walk->feed_->primed = true;
    walk->reader_ = archive_read_new();
    if (walk->reader_ == nullptr) return fail(Error("out of memory").wrap(kParseFailed));
    archive_read_support_format_tar(walk->reader_);
    archive_read_set_read_callback(walk->reader_, &Feed::read_callback);
    archive_read_set_skip_callback(walk->reader_, &Feed::skip_callback);
    archive_read_set_callback_data(walk->reader_, walk->feed_.get());
    if (archive_read_open1(walk->reader_) != ARCHIVE_OK) {
        return fail(walk->parse_failure());
    }
    return walk;
}

Error TarWalk::parse_failure() const {
    if (feed_->error) return Error(*feed_->error).wrap(kParseFailed);
    const char* text = reader_ != nullptr ? archive_error_string(reader_) : nullptr;
    return Error(text != nullptr ? text : "damaged tar data").wrap(kParseFailed);
}

Result<std::optional<TarEntry>> TarWalk::next() {
    if (reader_ == nullptr) return std::nullopt;
    archive_entry* entry = nullptr;
    const int rc = archive_read_next_header(reader_, &entry);
    if (rc == ARCHIVE_EOF) return std::nullopt;
    // A warning (a pax path that does not convert, say) still gives a whole
    // entry; RETRY, FAILED and FATAL all end the walk.
    if (rc != ARCHIVE_OK && rc != ARCHIVE_WARN) return fail(parse_failure());
    auto described = describe(entry);
    if (!described) return fail(Error("size field is not a number").wrap(kParseFailed));
    return described;
}

std::optional<TarEntry> TarWalk::describe(archive_entry* entry) {
    TarEntry out;
    out.entry = entry;
    // The entry's own header is the last block with a valid checksum before
    // its data; GNU sparse extension blocks and a pax sparse map sit between.
    const auto data_start = static_cast<std::uint64_t>(archive_filter_bytes(reader_, 0));
    std::optional<HeaderFields> fields;
    std::uint64_t header_end = data_start;
    HeaderBlock block;
    for (; header_end >= kBlockSize && feed_->copy(header_end - kBlockSize, block); header_end -= kBlockSize) {
        if (checksum_matches(block)) {
            fields = read_header_fields(block);
            break;
        }
    }
    read_through_ = fields && fields->size && stores_holes(entry, *fields->size, data_start - header_end);
    const char* path = archive_entry_pathname(entry);
    const std::optional<std::uint64_t> read_size =
        archive_entry_size_is_set(entry) ? std::optional(static_cast<std::uint64_t>(archive_entry_size(entry)))
                                         : std::nullopt;
    const bool regular = archive_entry_filetype(entry) == AE_IFREG && archive_entry_hardlink(entry) == nullptr;
    if (fields) {
        if (!fields->size) return std::nullopt;
        out.sparse = fields->type_flag == 'S' || archive_entry_sparse_count(entry) > 0;
        if (fields->type_flag == 'S') {
            out.size = fields->gnu_real_size;
        } else if (out.sparse) {
            // GNU sparse in pax records: the header holds the stored map and
            // data; the real size is the one the records give.
            out.size = read_size;
        } else if (regular && !(fields->gnu && fields->gnu_real_size.value_or(0) != 0)) {
            // The size libarchive reads the data by: a pax size record's
            // when there is one. It takes a GNU header's real-size field for
            // any entry, sparse or not; there the data follows the header's own field.
            out.size = read_size;
        } else {
            out.size = fields->size;
        }
        out.is_dir = fields->type_flag == '5' || unpacks_as_folder(entry);
        out.raw_path = path != nullptr ? path : fields->name;
    } else {
        out.size = read_size;
        out.sparse = archive_entry_sparse_count(entry) > 0;
        out.is_dir = unpacks_as_folder(entry);
        out.raw_path = path != nullptr ? path : "";
    }
    // A device or pipe carries no data, whatever its size field says.
    out.file_size = regular || out.sparse ? out.size.value_or(read_size.value_or(0)) : read_size.value_or(0);
    return out;
}

Result<void> TarWalk::finish() {
    ByteStream& stream = *feed_->stream;
    if (auto skipped = stream.skip(UINT64_MAX); !skipped) return fail(std::move(skipped.error()).wrap(kParseFailed));
    std::vector<std::uint8_t> rest(Feed::kChunkSize);
    for (;;) {
        auto n = stream.read(rest);
        if (!n) return fail(std::move(n.error()).wrap(kParseFailed));
        if (*n == 0) return {};
    }
}

Result<void> TarWalk::skip_data() {
    if (read_through_) return copy_data([](const void*, std::size_t, la_int64_t) -> Result<void> { return {}; });
    if (archive_read_data_skip(reader_) != ARCHIVE_OK) return fail(parse_failure());
    return {};
}

}  // namespace korvan::tar
