/*
 * Builds 7z fixtures with the 7zz tool and edits their bytes. make_sevenz_tree lays out a source
 * tree, make_7z archives every top-level item of it from inside the root, and list_with_7zz parses
 * the tool's technical listing for comparison. The little-endian helpers read and patch the
 * 32-byte start header, and fix_crcs must run after any edit so the reader gets past its CRC
 * checks.
 */
#include "engine/sevenz_fixture.hpp"

#include <libdeflate.h>

#include <sstream>
#include <stdexcept>

namespace korvan::test {

// Six files and two folders; folder/deeper stays empty, and big.txt's 4000 similar lines make it
// compress well.
void make_sevenz_tree(const fs::path& root) {
    write_file(root / "empty", "");
    write_file(root / "ten", "0123456789");
    write_file(root / "folder/inner.txt", "hello\n");
    fs::create_directories(root / "folder/deeper");
    write_file(root / kDecomposedName, "accent");
    write_file(root / "\xED\x95\x9C\xEA\xB8\x80.txt", "korean");
    std::string text;
    for (int i = 0; i < 4000; ++i) text += "line " + std::to_string(i) + " of a compressible file\n";
    write_file(root / "folder/big.txt", text);
}

fs::path make_7z(const fs::path& root, const fs::path& archive, const std::vector<std::string>& switches) {
    std::vector<std::string> argv = {"7zz", "a", "-bd", "-y"};
    argv.insert(argv.end(), switches.begin(), switches.end());
    argv.push_back(archive.native());
    // Only top-level names are passed, relative to root where 7zz runs, so stored paths carry no
    // root prefix and 7zz recurses into folders itself.
    for (const auto& item : fs::directory_iterator(root)) argv.push_back(item.path().filename().native());
    const auto result = run(argv, root);
    if (result.status != 0) throw std::runtime_error("7zz failed: " + result.output);
    return archive;
}

std::vector<SevenZipListed> list_with_7zz(const fs::path& archive) {
    const auto result = run({"7zz", "l", "-slt", archive.native()});
    if (result.status != 0) throw std::runtime_error("7zz l failed: " + result.output);
    // Parsing starts at the first dashed line, skipping everything 7zz prints before it.
    std::istringstream lines(result.output.substr(result.output.find("----------")));
    std::vector<SevenZipListed> out;
    std::string line;
    std::string size;
    std::string crc;
    while (std::getline(lines, line)) {
        // Each Path line starts a record; the later field lines fill the latest one.
        if (line.starts_with("Path = ")) {
            out.push_back({line.substr(7), std::nullopt, std::nullopt, false});
        } else if (line.starts_with("Size = ")) {
            out.back().size = std::stoull(line.substr(7));
        } else if (line.starts_with("CRC = ") && line.size() > 6) {
            out.back().crc32 = static_cast<std::uint32_t>(std::stoul(line.substr(6), nullptr, 16));
        } else if (line.starts_with("Attributes = D")) {
            out.back().is_dir = true;
            out.back().size.reset();
        }
    }
    return out;
}

void put_le(std::string& bytes, std::size_t at, std::uint64_t value, int width) {
    for (int i = 0; i < width; ++i) bytes[at + i] = static_cast<char>(value >> (8 * i));
}

std::uint64_t get_le(const std::string& bytes, std::size_t at, int width) {
    std::uint64_t value = 0;
    for (int i = 0; i < width; ++i) value |= std::uint64_t(std::uint8_t(bytes[at + i])) << (8 * i);
    return value;
}

// The eight bytes at 12 give the next header's offset counted from byte 32, the end of the start
// header.
std::size_t next_header_start(const std::string& archive) { return 32 + get_le(archive, 12, 8); }

void fix_crcs(std::string& archive) {
    const auto crc = [&](std::size_t at, std::size_t n) { return libdeflate_crc32(0, archive.data() + at, n); };
    const std::uint64_t offset = get_le(archive, 12, 8);
    const std::uint64_t size = get_le(archive, 20, 8);
    const std::uint64_t area = archive.size() - 32;
    // The next-header CRC at 28 is refreshed only when offset and size fit within the bytes after
    // 32, so out-of-range fields stay as written.
    if (offset <= area && size <= area - offset) put_le(archive, 28, crc(32 + offset, size), 4);
    // Written last, because the start CRC covers bytes 12 to 31, which include the CRC just stored
    // at 28.
    put_le(archive, 8, crc(12, 20), 4);
}

}  // namespace korvan::test
