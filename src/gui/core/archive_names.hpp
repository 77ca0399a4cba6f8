// Whether a file name names an archive, by its suffix.
#pragma once

#include <string_view>

namespace korvan {

// True for the suffixes .tar.gz .tar.xz .tar.bz2 .tar.zst .tgz and the
// extensions zip 7z rar tar gz xz bz2 zst of the last path component, in any
// case. The short tar suffixes (tbz2, txz, tzst) are not among them.
bool is_archive_ext(std::string_view name);

}  // namespace korvan
