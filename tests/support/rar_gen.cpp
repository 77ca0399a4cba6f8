/*
 * Builds RAR 4 and RAR 5 archives in memory from RarGenEntry descriptions. Each entry becomes a
 * Part, which holds the bytes stored in one volume plus its split flags and CRC. volume4 and
 * volume5 wrap parts in a signature, a main header, one file header per part followed by its data,
 * and an end header. make_rar puts every entry whole into one archive. make_rar_volumes cuts a
 * single file's data into consecutive slices, one per volume. Data is appended as given, whatever
 * method the header names.
 */
#include "support/rar_gen.hpp"

#include <libdeflate.h>

#include <algorithm>
#include <cstdint>

namespace korvan::test {

namespace {

constexpr std::uint32_t kDosTime2020 = (40u << 25) | (1u << 21) | (1u << 16);

std::uint32_t crc32_of(const std::string& bytes) {
    return static_cast<std::uint32_t>(libdeflate_crc32(0, bytes.data(), bytes.size()));
}

void put_le(std::string& out, std::uint64_t value, int width) {
    // Little-endian, keeping only `width` bytes; higher bits of `value` are dropped.
    for (int i = 0; i < width; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

void put_vint(std::string& out, std::uint64_t value) {
    // Seven bits per byte, low group first, with the high bit set while more follow: 300 becomes
    // 0xAC 0x02, and 0 still yields one zero byte.
    do {
        std::uint8_t byte = value & 0x7F;
        value >>= 7;
        if (value) byte |= 0x80;
        out.push_back(static_cast<char>(byte));
    } while (value);
}

// One part of a file as it sits in one volume.
struct Part {
    const RarGenEntry* entry;
    std::string data;
    bool split_before = false;
    bool split_after = false;
    std::uint32_t crc = 0;  // of the whole file in its last part, of this part's data before
};

Part whole(const RarGenEntry& entry) {
    // Directories and file-copy entries store no data, so their CRC is that of an empty string.
    const bool no_data = entry.is_dir || entry.file_copy;
    return {&entry, no_data ? std::string() : entry.data, false, false, crc32_of(no_data ? std::string() : entry.data)};
}

// ---- RAR 4 -------------------------------------------------------------

// HEAD_CRC is the low half of the CRC-32 of everything after it, or of
// `checked` bytes after it.
std::string block4(std::uint8_t type, std::uint16_t flags, const std::string& fields,
                   std::size_t checked = std::string::npos) {
    std::string tail;
    put_le(tail, type, 1);
    put_le(tail, flags, 2);
    // The header size counts the 7 fixed bytes (CRC 2, type 1, flags 2, size 2) plus the fields.
    put_le(tail, 7 + fields.size(), 2);
    tail += fields;
    std::string out;
    // substr(0, npos) covers all of `tail`; a smaller `checked` leaves the trailing bytes out of
    // the CRC.
    put_le(out, crc32_of(tail.substr(0, checked)) & 0xFFFF, 2);
    return out + tail;
}

std::string file_block4(const Part& part) {
    const RarGenEntry& e = *part.entry;
    std::string name = e.name;
    std::replace(name.begin(), name.end(), '/', '\\');
    const bool non_ascii = std::any_of(name.begin(), name.end(), [](char c) { return c & 0x80; });
    std::uint16_t flags = 0x8000;
    if (part.split_before) flags |= 0x0001;
    if (part.split_after) flags |= 0x0002;
    if (e.encrypted) flags |= 0x0004;
    if (e.solid) flags |= 0x0010;
    if (e.is_dir) flags |= 0x00E0;
    if (non_ascii) flags |= 0x0200;  // Unicode flag without a zero byte: the name is UTF-8
    const std::uint64_t data_size = e.claimed_data_size.value_or(part.data.size());
    // A size needing more than 32 bits sets 0x0100 and has its high half written after the fixed
    // fields; the 4-byte field below keeps only the low half.
    if (data_size >> 32) flags |= 0x0100;
    std::string fields;
    put_le(fields, data_size, 4);
    // The unpacked size comes from the full entry data, not from this part's slice.
    put_le(fields, e.is_dir ? 0 : e.data.size(), 4);
    put_le(fields, 3, 1);  // Unix
    // wrong_crc stores the bitwise complement, so the header CRC can never match.
    put_le(fields, e.wrong_crc ? ~part.crc : part.crc, 4);
    put_le(fields, kDosTime2020, 4);
    put_le(fields, e.version != 0 ? e.version : 29, 1);
    put_le(fields, 0x30 + e.method, 1);
    put_le(fields, name.size(), 2);
    put_le(fields, e.is_dir ? 040755 : e.is_symlink ? 0120777 : 0100644, 4);
    if (flags & 0x0100) {
        put_le(fields, data_size >> 32, 4);
        put_le(fields, 0, 4);
    }
    fields += name;
    return block4(0x74, flags, fields) + part.data;
}

std::string volume4(const std::vector<Part>& parts, bool is_volume, bool first, bool more, bool old_numbering,
                    const std::string& old_comment = {}) {
    std::string out("Rar!\x1A\x07\x00", 7);
    std::uint16_t main_flags = 0;
    if (is_volume) main_flags |= 0x0001 | (old_numbering ? 0 : 0x0010) | (first ? 0x0100 : 0);
    if (old_comment.empty()) {
        out += block4(0x73, main_flags, std::string(6, '\0'));
    } else {
        // The comment block: unpacked size, version 2.0, stored, its CRC, the text.
        std::string comment;
        put_le(comment, old_comment.size(), 2);
        put_le(comment, 20, 1);
        put_le(comment, 0x30, 1);
        put_le(comment, crc32_of(old_comment) & 0xFFFF, 2);
        // The comment block sits inside the main header's fields. checked = 11 limits the main CRC
        // to type, flags, size and the six zero bytes, leaving out the nested block.
        out += block4(0x73, main_flags | 0x0002, std::string(6, '\0') + block4(0x75, 0, comment + old_comment), 11);
    }
    for (const auto& part : parts) out += file_block4(part);
    // Flag 0x0001 on the end block is set exactly when another volume follows.
    out += block4(0x7B, more ? 0x0001 : 0, {});
    return out;
}

// ---- RAR 5 -------------------------------------------------------------

// CRC-32 of the header size and the header; `body` starts at the type.
std::string block5(const std::string& body) {
    std::string sized;
    put_vint(sized, body.size());
    sized += body;
    std::string out;
    put_le(out, crc32_of(sized), 4);
    return out + sized;
}

std::string file_block5(const Part& part) {
    const RarGenEntry& e = *part.entry;
    std::string extra;
    if (e.encrypted) {
        std::string record;
        put_vint(record, 0x01);  // file encryption
        put_vint(record, 0);     // AES-256
        put_vint(record, 0);     // no password check value
        record.push_back(15);    // KDF count
        record += std::string(32, '\x5A');  // salt and IV
        // Each extra record is prefixed by its own vint size, and records follow one another in
        // `extra`.
        put_vint(extra, record.size());
        extra += record;
    }
    if (e.file_copy) {
        std::string record;
        put_vint(record, 0x05);  // file system redirection
        put_vint(record, 5);     // file copy
        put_vint(record, 0);
        put_vint(record, e.data.size());
        record += e.data;
        put_vint(extra, record.size());
        extra += record;
    }
    std::string body;
    put_vint(body, 2);  // file header
    std::uint64_t flags = 0x0002;
    // Flag 0x0001 announces the extra area, whose size follows the flags.
    if (!extra.empty()) flags |= 0x0001;
    if (part.split_before) flags |= 0x0008;
    if (part.split_after) flags |= 0x0010;
    put_vint(body, flags);
    if (!extra.empty()) put_vint(body, extra.size());
    put_vint(body, e.claimed_data_size.value_or(part.data.size()));
    put_vint(body, (e.is_dir ? 0x0001 : 0) | 0x0004);
    put_vint(body, e.is_dir ? 0 : e.data.size());
    put_vint(body, e.is_dir ? 040755 : 0100644);
    put_le(body, e.wrong_crc ? ~part.crc : part.crc, 4);
    // Packs version, solid bit, method and dictionary bits: version 0, method 3, dictionary_bits 2
    // and not solid give 3 << 7 | 2 << 10 = 2432.
    put_vint(body, e.version | (e.solid ? 0x0040 : 0) | (e.method << 7) | (e.dictionary_bits << 10));
    put_vint(body, 1);  // Unix
    put_vint(body, e.name.size());
    body += e.name + extra;
    return block5(body) + part.data;
}

std::string volume5(const std::vector<Part>& parts, std::size_t volume_number, bool is_volume, bool more) {
    std::string out("Rar!\x1A\x07\x01\x00", 8);
    std::string main;
    put_vint(main, 1);
    put_vint(main, 0);
    // An archive that is not a volume gets 0, the first volume 0x0001, and later volumes 0x0003
    // followed by the volume number.
    put_vint(main, !is_volume ? 0 : volume_number > 0 ? 0x0003 : 0x0001);
    if (is_volume && volume_number > 0) put_vint(main, volume_number);
    out += block5(main);
    for (const auto& part : parts) out += file_block5(part);
    std::string end;
    put_vint(end, 5);
    put_vint(end, 0);
    put_vint(end, more ? 0x0001 : 0);
    return out + block5(end);
}

std::string volume(RarGenVersion version, const std::vector<Part>& parts, std::size_t volume_number, bool is_volume,
                   bool more, bool old_numbering = false) {
    return version == RarGenVersion::Rar4 ? volume4(parts, is_volume, volume_number == 0, more, old_numbering)
                                          : volume5(parts, volume_number, is_volume, more);
}

}  // namespace

std::string make_rar(RarGenVersion version, const std::vector<RarGenEntry>& entries, const std::string& old_comment) {
    std::vector<Part> parts;
    for (const auto& entry : entries) parts.push_back(whole(entry));
    // Only RAR 4 takes the comment; for RAR 5 it is ignored.
    if (version == RarGenVersion::Rar4 && !old_comment.empty()) return volume4(parts, false, true, false, false, old_comment);
    return volume(version, parts, 0, false, false);
}

std::vector<std::string> make_rar_volumes(RarGenVersion version, const RarGenEntry& file, std::size_t parts,
                                          bool old_numbering) {
    std::vector<std::string> volumes;
    // Ceiling division: 10 bytes in 3 parts give step 4 and slices of 4, 4 and 2 bytes.
    const std::size_t step = (file.data.size() + parts - 1) / parts;
    for (std::size_t i = 0; i < parts; ++i) {
        // min keeps substr in range when the slices run out early: 2 bytes in 3 parts give 1, 1
        // and 0 bytes.
        Part part{&file, file.data.substr(std::min(i * step, file.data.size()), step), i > 0, i + 1 < parts, 0};
        // Every part but the last carries its own slice's CRC; the last carries the whole file's
        // CRC.
        part.crc = part.split_after ? crc32_of(part.data) : crc32_of(file.data);
        volumes.push_back(volume(version, {part}, i, true, i + 1 < parts, old_numbering));
    }
    return volumes;
}

}  // namespace korvan::test
