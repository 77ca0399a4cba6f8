// The plain tar bytes of any file of the tar family, decoded on the fly.
#pragma once

#include <filesystem>

#include "lib/codecs/byte_stream.hpp"
#include "lib/types.hpp"

namespace korvan::tar {

// `format` must be of the tar family, else "TAR 형식이 아닙니다". A file that
// cannot be opened is the system's error. Dropping the stream closes the file.
Result<ByteStreamPtr> open_tar_reader(const std::filesystem::path& path, ArchiveFormat format);

}  // namespace korvan::tar
