// Text from raw bytes: legacy name decoding and Unicode NFC.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace korvan {

// `text` (valid UTF-8) in normalisation form NFC.
std::string to_nfc(std::string_view text);

// Bytes decoded strictly as `charset` (an ICU converter name), after a
// byte-order mark check (UTF-8, UTF-16LE, UTF-16BE). Nothing on a malformed
// or unmapped sequence.
std::optional<std::string> decode_legacy(std::string_view bytes, const char* charset);

}  // namespace korvan
