/*
 * Maps 7z coder ids to the Method enum and display names through the kMethods table, and judges
 * from a folder's coders alone whether it can be decoded. known finds the row whose id matches
 * exactly, and method_of, method_name and folder_methods build on it. undecodable first refuses
 * any folder holding an unsupported method. For two-coder folders, it then sorts the coders into
 * compressor and filter and checks the pair against filter_follows.
 */
#include "lib/sevenz/sevenz_methods.hpp"

#include <algorithm>
#include <array>
#include <cstdio>

namespace korvan::sevenz {

namespace {

// id holds up to four bytes, zero-padded; id_size says how many of them count.
struct KnownMethod {
    std::array<std::uint8_t, 4> id;
    std::size_t id_size;
    Method method;
    const char* name;
};

constexpr KnownMethod kMethods[] = {
    {{0x00}, 1, Method::Copy, "Copy"},
    {{0x03, 0x01, 0x01}, 3, Method::Lzma, "LZMA"},
    {{0x21}, 1, Method::Lzma2, "LZMA2"},
    {{0x04, 0x02, 0x02}, 3, Method::Bzip2, "BZip2"},
    {{0x04, 0x01, 0x08}, 3, Method::Deflate, "Deflate"},
    {{0x04, 0x01, 0x09}, 3, Method::Deflate64, "Deflate64"},
    {{0x03, 0x04, 0x01}, 3, Method::Ppmd, "PPMd"},
    {{0x06, 0xF1, 0x07, 0x01}, 4, Method::Aes, "AES"},
    {{0x03, 0x03, 0x01, 0x03}, 4, Method::Bcj, "BCJ"},
    {{0x03, 0x03, 0x01, 0x1B}, 4, Method::Bcj2, "BCJ2"},
    {{0x03, 0x03, 0x02, 0x05}, 4, Method::Ppc, "PPC"},
    {{0x03, 0x03, 0x04, 0x01}, 4, Method::Ia64, "IA64"},
    {{0x03, 0x03, 0x05, 0x01}, 4, Method::Arm, "ARM"},
    {{0x03, 0x03, 0x07, 0x01}, 4, Method::Armt, "ARMT"},
    {{0x03, 0x03, 0x08, 0x05}, 4, Method::Sparc, "SPARC"},
    {{0x03}, 1, Method::Delta, "Delta"},
    {{0x0A}, 1, Method::Arm64, "ARM64"},
    {{0x0B}, 1, Method::RiscV, "RISCV"},
};

// An empty id maps to the first row, Copy. Lengths must match, so the one-byte Delta id never
// matches a three-byte id that also starts with 0x03, such as LZMA's.
const KnownMethod* known(std::span<const std::uint8_t> id) {
    if (id.empty()) return &kMethods[0];
    const auto* found = std::ranges::find_if(kMethods, [&](const KnownMethod& m) {
        return m.id_size == id.size() && std::equal(id.begin(), id.end(), m.id.begin());
    });
    return found == std::end(kMethods) ? nullptr : found;
}

// Deflate64 is not listed; undecodable refuses folders using it before any pairing.
bool is_compressor(Method method) {
    return method == Method::Copy || method == Method::Lzma || method == Method::Lzma2 || method == Method::Bzip2 ||
           method == Method::Deflate || method == Method::Ppmd;
}

// Whether libarchive applies `filter` to the output of `compressor` (found by
// trying each pair made by 7zz): the x86 filter after anything but PPMd,
// Delta after LZMA and LZMA2, the other branch filters after LZMA2 only.
bool filter_follows(Method filter, Method compressor) {
    switch (filter) {
        case Method::Bcj: return compressor != Method::Ppmd;
        case Method::Delta: return compressor == Method::Lzma || compressor == Method::Lzma2;
        case Method::Ppc:
        case Method::Ia64:
        case Method::Arm:
        case Method::Armt:
        case Method::Sparc: return compressor == Method::Lzma2;
        default: return false;
    }
}

}  // namespace

Method method_of(std::span<const std::uint8_t> id) {
    const KnownMethod* method = known(id);
    return method ? method->method : Method::Other;
}

std::string method_name(const Coder& coder) {
    if (const KnownMethod* method = known(coder.id)) return method->name;
    std::string hex;
    // Unknown ids print as two uppercase hex digits per byte: bytes 0x04 0x01 0x0A give "method
    // 04010A".
    for (const auto byte : coder.id) {
        char digits[3];
        std::snprintf(digits, sizeof digits, "%02X", byte);
        hex += digits;
    }
    return "method " + hex;
}

std::string folder_methods(const Folder& folder) {
    std::string names;
    for (const auto& coder : folder.coders) names += (names.empty() ? "" : ", ") + method_name(coder);
    return names;
}

std::optional<std::string> undecodable(const Folder& folder) {
    for (const auto& coder : folder.coders) {
        const Method method = method_of(coder.id);
        if (method == Method::Other || method == Method::Deflate64 || method == Method::Arm64 ||
            method == Method::RiscV) {
            return "the " + method_name(coder) + " method is not decoded here (" + folder_methods(folder) + ")";
        }
    }
    if (folder.coders.size() != 2) return std::nullopt;  // one coder, or a BCJ2 layout: libarchive decides
    const Coder* filter = nullptr;
    const Coder* compressor = nullptr;
    // Each coder goes to the compressor or the filter slot by its method; with two compressors or
    // two filters, one slot stays null and the folder is left to libarchive.
    for (const auto& coder : folder.coders) (is_compressor(method_of(coder.id)) ? compressor : filter) = &coder;
    if (!filter || !compressor) return std::nullopt;
    const Method filter_method = method_of(filter->id);
    // AES as the non-compressor coder is accepted; any other filter must be one that
    // filter_follows allows after this compressor, so ARM after LZMA2 passes and ARM after LZMA is
    // refused.
    if (filter_method == Method::Aes || filter_follows(filter_method, method_of(compressor->id))) return std::nullopt;
    return "the " + method_name(*filter) + " filter after " + method_name(*compressor) + " is not decoded here";
}

}  // namespace korvan::sevenz
