#include "lib/rar/rar_data.hpp"

#include <algorithm>

namespace korvan::rar {

DataReader::~DataReader() {
    if (archive_) archive_read_free(archive_);
}

bool DataReader::open(const std::vector<std::filesystem::path>& volumes) {
    archive_ = archive_read_new();
    if (!archive_) return false;
    archive_read_support_format_rar(archive_);
    archive_read_support_format_rar5(archive_);
    std::vector<const char*> names;
    for (const auto& volume : volumes) names.push_back(volume.c_str());
    names.push_back(nullptr);
    return archive_read_open_filenames(archive_, names.data(), 64 * 1024) == ARCHIVE_OK;
}

archive_entry* DataReader::seek(std::size_t ordinal) {
    if (!archive_ || ordinal < next_ordinal_) return nullptr;
    while (next_ordinal_ <= ordinal) {
        const int status = archive_read_next_header(archive_, &entry_);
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
    const char* text = archive_ ? archive_error_string(archive_) : nullptr;
    return text ? text : "";
}

}  // namespace korvan::rar
