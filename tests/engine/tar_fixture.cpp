/*
 * Builds tar bytes for tests. tar_header fills one 512-byte ustar block from a TarMember, and
 * tar_image joins the headers with their data padded to 512 bytes and ends with two zero blocks.
 * patch_header later rewrites one field and recomputes the checksum with the same set_checksum.
 * pax_record makes records whose length prefix counts itself, and bsdtar_listing turns bsdtar's
 * output into pairs for comparison.
 */
#include "engine/tar_fixture.hpp"

#include <cstdio>
#include <cstring>
#include <sstream>

#include "support/temp_dir.hpp"

namespace korvan::test {
namespace {

// Copies at most len bytes and adds no terminator; bytes past the value keep what the block
// already held.
void put(std::string& block, std::size_t at, std::size_t len, const std::string& value) {
    std::memcpy(block.data() + at, value.data(), std::min(len, value.size()));
}

// Gives width - 1 zero-padded digits, so put leaves the field's last byte as it was: octal(0644,
// 8) is "0000644".
std::string octal(std::uint64_t value, std::size_t width) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%0*llo", static_cast<int>(width - 1),
                  static_cast<unsigned long long>(value));
    return buffer;
}

void set_checksum(std::string& block) {
    // While summing, the checksum field counts as eight spaces; the sum is then written as six
    // digits and a NUL, which leaves the eighth byte a space.
    std::memset(block.data() + 148, ' ', 8);
    unsigned sum = 0;
    for (unsigned char c : block) sum += c;
    put(block, 148, 8, octal(sum, 7) + std::string(1, '\0'));
}

}  // namespace

std::string tar_header(const TarMember& m) {
    std::string block(512, '\0');
    put(block, 0, 100, m.name);
    put(block, 100, 8, octal(m.mode, 8));
    put(block, 108, 8, octal(0, 8));
    put(block, 116, 8, octal(0, 8));
    put(block, 124, 12, octal(m.data.size(), 12));
    put(block, 136, 12, octal(1700000000, 12));
    block[156] = m.type;
    put(block, 157, 100, m.link);
    put(block, 257, 8, std::string("ustar\0" "00", 8));
    set_checksum(block);
    return block;
}

std::string tar_image(const std::vector<TarMember>& members) {
    std::string out;
    for (const auto& m : members) {
        out += tar_header(m);
        out += m.data;
        // (512 - n % 512) % 512 pads 1000 bytes with 24 and adds nothing to 512 bytes.
        out.append((512 - m.data.size() % 512) % 512, '\0');
    }
    out.append(1024, '\0');
    return out;
}

std::string pax_record(const std::string& key, const std::string& value) {
    const std::string body = " " + key + "=" + value + "\n";
    std::size_t length = body.size() + 1;
    while (std::to_string(length).size() + body.size() != length) ++length;
    return std::to_string(length) + body;
}

void patch_header(std::string& image, std::size_t block_offset, std::size_t field_at, const std::string& value) {
    std::string block = image.substr(block_offset, 512);
    put(block, field_at, value.size(), value);
    set_checksum(block);
    image.replace(block_offset, 512, block);
}

std::vector<std::pair<std::string, std::uint64_t>> bsdtar_listing(const std::filesystem::path& archive) {
    // Without -v the names are exact; sizes come from a second, verbose run.
    const auto names = run({"bsdtar", "-tf", archive.native()});
    const auto verbose = run({"bsdtar", "-tvf", archive.native()});
    std::vector<std::pair<std::string, std::uint64_t>> out;
    std::istringstream name_lines(names.output), long_lines(verbose.output);
    std::string name, line;
    // Names and verbose lines are paired by position, and the loop stops at the shorter output.
    while (std::getline(name_lines, name) && std::getline(long_lines, line)) {
        std::istringstream fields(line);
        std::string mode, links, owner, group;
        std::uint64_t size = 0;
        // The size is the fifth whitespace-separated field of a verbose line.
        fields >> mode >> links >> owner >> group >> size;
        out.emplace_back(name, size);
    }
    return out;
}

}  // namespace korvan::test
