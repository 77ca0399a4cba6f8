// UTF-8 validation and lossy conversion (each maximal invalid subpart becomes U+FFFD).
#pragma once

#include <string>
#include <string_view>

namespace korvan {

bool is_valid_utf8(std::string_view bytes);
std::string lossy_utf8(std::string_view bytes);

}  // namespace korvan
