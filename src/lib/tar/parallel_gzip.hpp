// A large gzip file decoded on several threads (codecs/parallel_inflate.hpp):
// the file is mapped, a producer thread decodes its members one after another
// into pieces and the reader takes them in order. The checks and messages are
// those of open_gzip_stream: each member's header, CRC-32 and length, and what
// may follow a member.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>

#include "lib/codecs/byte_stream.hpp"

namespace korvan::tar {

// Files at least this large are worth the threads.
inline constexpr std::uint64_t kParallelGzipAbove = std::uint64_t(16) << 20;

// The bytes of the gzip header at the start of `in`. Fails as the stream
// decoder does: "not a gzip stream", "unknown gzip header flags set",
// "gzip header CRC mismatch", "gzip stream ends early".
Result<std::size_t> gzip_header_size(std::span<const std::uint8_t> in);

Result<ByteStreamPtr> open_parallel_gzip_file(const std::filesystem::path& path);

}  // namespace korvan::tar
