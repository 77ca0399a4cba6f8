// Writes the RAR seeds of the fuzz corpus into the folder given, with the
// tests' generator of stored RAR 4 and RAR 5 archives.
#include <cstdio>
#include <fstream>
#include <string>

#include "support/rar_gen.hpp"

int main(int argc, char** argv) {
    using namespace korvan::test;
    // Anything but exactly one argument, the output folder, prints the usage and exits with 2.
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz-rar-seeds FOLDER\n");
        return 2;
    }
    const std::string folder = argv[1];
    // Each seed is written in binary mode, so the generated archive bytes reach the file
    // unchanged.
    const auto save = [&](const std::string& name, const std::string& bytes) {
        std::ofstream(folder + "/" + name, std::ios::binary) << bytes;
    };
    // Each pass writes the same seeds for one format, with "rar4" or "rar5" at the start of every
    // file name.
    for (auto version : {RarGenVersion::Rar4, RarGenVersion::Rar5}) {
        const std::string tag = version == RarGenVersion::Rar4 ? "rar4" : "rar5";
        save(tag + "-files.rar", make_rar(version, {{.name = "docs", .is_dir = true},
                                                    {.name = "docs/readme.txt", .data = "hello, world\n"},
                                                    {.name = "문서/메모.txt", .data = "한글"}}));
        // One entry each with a wrong CRC, the encrypted flag, and a claimed data size of 1u << 31
        // = 2,147,483,648 bytes over one byte of data.
        save(tag + "-flags.rar", make_rar(version, {{.name = "bad.bin", .data = "x", .wrong_crc = true},
                                                    {.name = "secret", .data = "y", .encrypted = true},
                                                    {.name = "big", .data = "z", .claimed_data_size = 1u << 31}}));
        const auto volumes = make_rar_volumes(version, {.name = "split.bin", .data = std::string(300, 's')}, 2);
        // Volumes are numbered from 1, e.g. rar5-part1.rar and rar5-part2.rar.
        for (std::size_t i = 0; i < volumes.size(); ++i) save(tag + "-part" + std::to_string(i + 1) + ".rar", volumes[i]);
    }
    // The symbolic-link seed is made for RAR 4 only.
    save("rar4-link.rar", make_rar(RarGenVersion::Rar4, {{.name = "link", .data = "target", .is_symlink = true}}));
    return 0;
}
