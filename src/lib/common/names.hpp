// Text from raw bytes: legacy name decoding and Unicode NFC.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace korvan {

// Raw stored name bytes to NFC text: UTF-8, else a legacy encoding, else IBM
// code page 437, which reads every byte as a character of its own, so that
// names stored apart are never read as one. Never fails.
std::string decode_filename(std::span<const std::uint8_t> bytes);

// `text` (valid UTF-8) in normalisation form NFC.
std::string to_nfc(std::string_view text);

// The legacy encodings of entry names, decoded as the WHATWG decoders do:
// EUC-KR with the Unified Hangul Code, GBK (the gb18030 decoder), Shift_JIS.
enum class LegacyCharset : std::uint8_t { EucKr, Gbk, ShiftJis };

// Bytes decoded strictly in `charset`, after a byte-order mark check (UTF-8,
// UTF-16LE, UTF-16BE). Nothing on a malformed or unmapped sequence.
std::optional<std::string> decode_legacy(std::string_view bytes, LegacyCharset charset);

}  // namespace korvan
