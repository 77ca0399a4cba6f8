/*
 * Feeds the volumes of a RAR archive to libarchive through custom callbacks and streams entry data
 * out one entry at a time. Each Volume is libarchive's client data: it opens its file on the first
 * read, seek or skip, and is closed when libarchive switches away from it. open must come first.
 * After it, seek walks forward through headers and read drains the current entry, turning sparse
 * gaps into zeros. Errors raised in the callbacks are set on the archive object, where error_text
 * reads them back.
 */
#include "lib/rar/rar_data.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "lib/common/regular_file.hpp"

namespace korvan::rar {

struct DataReader::Volume {
    std::filesystem::path path;
    int fd = -1;  // open while libarchive reads this volume
    // One 64 KiB block per read call; the pointer handed to libarchive refers into it until the
    // next read on this volume.
    std::vector<std::uint8_t> buffer = std::vector<std::uint8_t>(64 * 1024);

    ~Volume() { close(); }
    void close() {
        if (fd >= 0) ::close(std::exchange(fd, -1));
    }
    bool ensure_open(archive* a) {
        if (fd >= 0) return true;
        auto opened = open_regular_file(path);
        if (!opened) {
            // The helper's own message becomes libarchive's error text, with EINVAL as the code.
            archive_set_error(a, EINVAL, "%s", opened.error().message().c_str());
            return false;
        }
        fd = *opened;
        return true;
    }
};

namespace {

using Volume = DataReader::Volume;

la_ssize_t read_volume(archive* a, void* data, const void** block) {
    auto& volume = *static_cast<Volume*>(data);
    if (!volume.ensure_open(a)) return -1;
    for (;;) {
        const ssize_t n = ::read(volume.fd, volume.buffer.data(), volume.buffer.size());
        // A read interrupted by a signal is retried. A result of 0 at end of file is passed
        // through as the end of this volume.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            archive_set_error(a, errno, "%s", std::strerror(errno));
            return -1;
        }
        *block = volume.buffer.data();
        return n;
    }
}

la_int64_t seek_volume(archive* a, void* data, la_int64_t offset, int whence) {
    auto& volume = *static_cast<Volume*>(data);
    if (!volume.ensure_open(a)) return ARCHIVE_FATAL;
    const off_t at = ::lseek(volume.fd, offset, whence);
    // The new absolute offset from lseek is returned as it is, and any failure becomes
    // ARCHIVE_FATAL.
    return at < 0 ? ARCHIVE_FATAL : at;
}

// Skipping is seeking ahead; 0 tells libarchive to read past instead.
la_int64_t skip_volume(archive* a, void* data, la_int64_t request) {
    auto& volume = *static_cast<Volume*>(data);
    if (!volume.ensure_open(a)) return 0;
    const off_t from = ::lseek(volume.fd, 0, SEEK_CUR);
    const off_t to = from < 0 ? -1 : ::lseek(volume.fd, request, SEEK_CUR);
    // The distance actually moved is reported: from offset 100 with a request of 50, lseek lands
    // at 150 and 50 is returned.
    return to < 0 ? 0 : to - from;
}

// Only the volume being read stays open, whatever the number of volumes.
int switch_volume(archive*, void* from, void*) {
    // The volume being left is closed. The next one opens itself on its first read or seek.
    if (from != nullptr) static_cast<Volume*>(from)->close();
    return ARCHIVE_OK;
}

}  // namespace

DataReader::DataReader() = default;

DataReader::~DataReader() {
    if (archive_) archive_read_free(archive_);
}

bool DataReader::open(const std::vector<std::filesystem::path>& volumes) {
    archive_ = archive_read_new();
    // The archive object is created before the empty check, so the destructor frees it even when
    // open fails.
    if (!archive_ || volumes.empty()) return false;
    archive_read_support_format_rar(archive_);
    archive_read_support_format_rar5(archive_);
    for (const auto& path : volumes) {
        // Each Volume lives on the heap, so the pointer given to libarchive stays valid while
        // volumes_ grows.
        volumes_.push_back(std::make_unique<Volume>());
        volumes_.back()->path = path;
        archive_read_append_callback_data(archive_, volumes_.back().get());
    }
    archive_read_set_read_callback(archive_, read_volume);
    archive_read_set_seek_callback(archive_, seek_volume);
    archive_read_set_skip_callback(archive_, skip_volume);
    archive_read_set_switch_callback(archive_, switch_volume);
    return archive_read_open1(archive_) == ARCHIVE_OK;
}

archive_entry* DataReader::seek(std::size_t ordinal) {
    // With next_ordinal_ at 3, ordinal 1 gives null, ordinal 3 reads one header and returns it,
    // and ordinal 5 reads three.
    if (!archive_ || ordinal < next_ordinal_) return nullptr;
    while (next_ordinal_ <= ordinal) {
        const int status = archive_read_next_header(archive_, &entry_);
        // A warning still counts as a header read. Any other status ends the walk and leaves
        // entry_ null.
        if (status != ARCHIVE_OK && status != ARCHIVE_WARN) {
            entry_ = nullptr;
            return nullptr;
        }
        ++next_ordinal_;
    }
    return entry_;
}

bool DataReader::read(const std::function<bool(std::span<const std::uint8_t>)>& sink) {
    const void* block = nullptr;
    size_t size = 0;
    la_int64_t offset = 0;
    std::uint64_t written = 0;
    for (;;) {
        const int status = archive_read_data_block(archive_, &block, &size, &offset);
        if (status == ARCHIVE_EOF) return true;
        if (status != ARCHIVE_OK && status != ARCHIVE_WARN) return false;
        // Sparse gaps come back as offsets ahead of what was written.
        static constexpr std::uint8_t zeros[4096] = {};
        // The buffer is static, so gaps are sent in 4096-byte slices without allocating. A block
        // at offset 10000 with nothing written yet is preceded by 4096, 4096 and 1808 zero bytes.
        while (written < static_cast<std::uint64_t>(offset)) {
            const auto gap = std::min<std::uint64_t>(sizeof zeros, offset - written);
            if (!sink({zeros, gap})) return false;
            written += gap;
        }
        if (!sink({static_cast<const std::uint8_t*>(block), size})) return false;
        written += size;
    }
}

std::string DataReader::error_text() const {
    // Empty text when there is no archive object or libarchive holds no message.
    const char* text = archive_ ? archive_error_string(archive_) : nullptr;
    return text ? text : "";
}

}  // namespace korvan::rar
