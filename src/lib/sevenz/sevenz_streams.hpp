// The streams part of a 7z header: pack streams, folders with their coders,
// and the substreams (one per file with data) with their sizes and CRCs.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "lib/common/error.hpp"
#include "lib/sevenz/sevenz_bytes.hpp"

namespace korvan::sevenz {

// Property ids of the header grammar.
enum class Prop : std::uint8_t {
    End = 0x00,
    Header = 0x01,
    ArchiveProperties = 0x02,
    AdditionalStreamsInfo = 0x03,
    MainStreamsInfo = 0x04,
    FilesInfo = 0x05,
    PackInfo = 0x06,
    UnpackInfo = 0x07,
    SubStreamsInfo = 0x08,
    Size = 0x09,
    Crc = 0x0A,
    Folder = 0x0B,
    CodersUnpackSize = 0x0C,
    NumUnpackStream = 0x0D,
    EmptyStream = 0x0E,
    EmptyFile = 0x0F,
    Name = 0x11,
    WinAttributes = 0x15,
    EncodedHeader = 0x17,
};

struct Coder {
    std::vector<std::uint8_t> id;
    std::uint64_t in_streams = 1;
    std::uint64_t out_streams = 1;
    std::vector<std::uint8_t> properties;
};

struct Folder {
    std::vector<Coder> coders;
    std::size_t pack_stream_count = 1;
    std::size_t main_out = 0;  // the coder out stream that no bind pair consumes
    std::vector<std::uint64_t> unpack_sizes;  // one per coder out stream
    std::optional<std::uint32_t> crc32;

    std::uint64_t unpack_size() const { return unpack_sizes[main_out]; }
};

struct Substream {
    std::uint64_t size = 0;
    std::optional<std::uint32_t> crc32;
    std::uint32_t folder = 0;  // index of the folder it comes from
};

struct StreamsInfo {
    std::uint64_t pack_pos = 0;  // from the end of the signature header
    std::vector<std::uint64_t> pack_sizes;
    std::vector<Folder> folders;
    std::vector<Substream> substreams;  // every folder's, in folder order
};

// Reads a StreamsInfo whose property id was already consumed. The pack streams
// must fit in `pack_area`, the bytes that follow the signature header.
Result<StreamsInfo> read_streams_info(ByteReader& in, std::uint64_t pack_area);

}  // namespace korvan::sevenz
