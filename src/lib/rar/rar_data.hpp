// File data of a RAR archive, decoded by libarchive (RAR 4 and RAR 5 readers,
// every volume opened as one stream). The volumes are opened here, one at a
// time as libarchive reaches them, so that a pipe in a volume's place is
// refused instead of holding the reader.
#pragma once

#include <archive.h>
#include <archive_entry.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace korvan::rar {

class DataReader {
public:
    DataReader();
    DataReader(const DataReader&) = delete;
    DataReader& operator=(const DataReader&) = delete;
    ~DataReader();

    bool is_open() const { return archive_ != nullptr; }
    // False when libarchive cannot open the volumes.
    bool open(const std::vector<std::filesystem::path>& volumes);
    // Moves to the entry at `ordinal` (0-based, archive order; never backwards).
    // Null when libarchive cannot reach it.
    archive_entry* seek(std::size_t ordinal);
    // Streams the current entry's data; false on a decoding error or when
    // `sink` refuses a block.
    bool read(const std::function<bool(std::span<const std::uint8_t>)>& sink);
    std::string error_text() const;

    struct Volume;

private:
    std::vector<std::unique_ptr<Volume>> volumes_;  // libarchive's client data, one per volume
    archive* archive_ = nullptr;
    archive_entry* entry_ = nullptr;
    std::size_t next_ordinal_ = 0;  // ordinal of the entry the next header call yields
};

}  // namespace korvan::rar
