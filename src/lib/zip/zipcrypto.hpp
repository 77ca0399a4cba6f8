// The traditional PKWARE encryption ("ZipCrypto"). Weak by today's standards;
// written because other tools still expect it.
#pragma once

#include <memory>
#include <string_view>

#include "lib/common/error.hpp"
#include "lib/zip/entry_cipher.hpp"

namespace korvan::zip {

// `check_byte` ends the 12-byte header: the high byte of the CRC-32, or of the
// DOS time for an entry whose sizes follow in a data descriptor.
Result<std::unique_ptr<EntryCipher>> make_zipcrypto(std::string_view password, std::uint8_t check_byte);

}  // namespace korvan::zip
