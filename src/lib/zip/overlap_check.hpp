// Refusing archives whose entries share bytes. Many central records pointing
// at one local record, or an entry's data that holds the next entry, let a
// small archive expand to any size; no archiver writes either.
#pragma once

#include "lib/common/error.hpp"
#include "lib/zip/zip_reader.hpp"

namespace korvan::zip {

// Fails with "invalid Zip archive: entries overlap" when two entries' local
// records or data share a byte, and with "invalid Zip archive: entry data runs
// into the central directory" when an entry's data reaches into it. An entry
// whose local header or data cannot be read is left for the reader to report.
// Reads the first 30 bytes of each local header; sorts by offset.
Result<void> check_no_overlap(Bytes archive, const CentralDirectory& directory);

}  // namespace korvan::zip
