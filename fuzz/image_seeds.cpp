// Writes the image seeds of the fuzz corpus into the folder given, with the
// tests' image files: each format at a few small sizes.
#include <cstdio>
#include <fstream>
#include <string>

#include "gui_support/image_fixtures.hpp"

int main(int argc, char** argv) {
    using namespace korvan::test;
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz-image-seeds FOLDER\n");
        return 2;
    }
    const std::string folder = argv[1];
    const auto save = [&](const std::string& name, const std::string& bytes) {
        std::ofstream(folder + "/" + name, std::ios::binary) << bytes;
    };
    const struct {
        int width, height;
    } sizes[] = {{1, 1}, {5, 3}, {17, 9}, {64, 48}};
    for (const auto& s : sizes) {
        const std::string tag = std::to_string(s.width) + "x" + std::to_string(s.height);
        save(tag + ".png", png_bytes(s.width, s.height));
        save(tag + "-alpha.png", png_bytes(s.width, s.height, 77));
        save(tag + ".jpg", jpeg_bytes(s.width, s.height));
        save(tag + ".bmp", bmp_bytes(s.width, s.height));
        save(tag + ".webp", webp_bytes(s.width, s.height));
        save(tag + ".gif", gif_bytes(s.width, s.height));
    }
    return 0;
}
