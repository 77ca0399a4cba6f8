#include "engine/sevenz_fixture.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>

namespace korvan::test {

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
    for (const auto& item : fs::directory_iterator(root)) argv.push_back(item.path().filename().native());
    const auto result = run(argv, root);
    if (result.status != 0) throw std::runtime_error("7zz failed: " + result.output);
    return archive;
}

std::vector<SevenZipListed> list_with_7zz(const fs::path& archive) {
    const auto result = run({"7zz", "l", "-slt", archive.native()});
    if (result.status != 0) throw std::runtime_error("7zz l failed: " + result.output);
    std::istringstream lines(result.output.substr(result.output.find("----------")));
    std::vector<SevenZipListed> out;
    std::string line;
    std::string size;
    std::string crc;
    while (std::getline(lines, line)) {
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

}  // namespace korvan::test
