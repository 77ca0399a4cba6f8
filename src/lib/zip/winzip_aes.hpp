// WinZip AES-256 encryption (AE-2): PBKDF2-HMAC-SHA1 over a random 16-byte
// salt, a 2-byte password verifier, AES-256 in counter mode with a
// little-endian counter, and the first 10 bytes of an HMAC-SHA1 of the
// ciphertext after the data.
#pragma once

#include <memory>
#include <string_view>

#include "lib/common/error.hpp"
#include "lib/zip/entry_cipher.hpp"

namespace korvan::zip {

inline constexpr std::uint16_t kAesExtraId = 0x9901;
inline constexpr std::uint16_t kAesVendorVersion = 2;  // AE-2: the CRC-32 field is 0
inline constexpr std::uint8_t kAesStrength256 = 3;
// Salt, verifier and authentication code around the data.
inline constexpr std::uint64_t kAesOverhead = 16 + 2 + 10;

Result<std::unique_ptr<EntryCipher>> make_winzip_aes256(std::string_view password);

}  // namespace korvan::zip
