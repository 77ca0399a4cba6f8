// File names of RAR headers: stored bytes to code points, and the library's
// wide-character name to the NFC text that listings carry.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace korvan::rar {

// UTF-8 bytes to code points; each invalid sequence becomes U+FFFD.
std::u32string utf8_code_points(std::span<const std::uint8_t> bytes);

// The RAR 4 Unicode name: `ascii` is the part before the zero byte, `encoded`
// the compressed UTF-16 after it. Surrogate pairs are joined; a lone
// surrogate stays as it is.
std::u32string decode_rar4_unicode(std::span<const std::uint8_t> ascii, std::span<const std::uint8_t> encoded);

// Wide characters up to the first zero (at most `wide.size()`) as NFC UTF-8;
// values that are not Unicode scalar values become U+FFFD.
std::string wide_name_to_nfc(std::wstring_view wide);

}  // namespace korvan::rar
