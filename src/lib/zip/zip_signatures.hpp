// The ZIP format's record signatures and the header IDs of the extra fields
// both the reader and the writer know.
#pragma once

#include <cstdint>

namespace korvan::zip {

inline constexpr std::uint32_t kLocalSignature = 0x04034b50;
inline constexpr std::uint32_t kCentralSignature = 0x02014b50;
inline constexpr std::uint32_t kDescriptorSignature = 0x08074b50;
inline constexpr std::uint32_t kEndSignature = 0x06054b50;
inline constexpr std::uint32_t kZip64EndSignature = 0x06064b50;
inline constexpr std::uint32_t kZip64LocatorSignature = 0x07064b50;
inline constexpr std::uint16_t kZip64ExtraId = 0x0001;
// Info-ZIP Unicode Path: version 1, the CRC-32 of the raw name it replaces, the name in UTF-8.
inline constexpr std::uint16_t kUnicodePathExtraId = 0x7075;

}  // namespace korvan::zip
