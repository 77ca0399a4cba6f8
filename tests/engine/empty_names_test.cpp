// Entry names that reduce to the destination itself (".", "a/..", ""): a
// file entry so named is refused with the engine's own error in every
// format, and a folder entry so named is the destination and passes.
#include <gtest/gtest.h>

#include <functional>

#include "engine/sevenz_fixture.hpp"
#include "lib/engine.hpp"
#include "support/rar_gen.hpp"
#include "support/result_text.hpp"
#include "support/temp_dir.hpp"
#include "support/zip_builder.hpp"

namespace korvan {
namespace {

using test::TempDir;

struct Archive {
    const char* format;
    // Writes an archive holding the entry `name` (a folder when `is_dir`)
    // and then "ok.txt"; empty when the tool it needs is missing.
    std::function<fs::path(const TempDir&, const std::string& name, bool is_dir)> make;
};

fs::path zip_with(const TempDir& dir, const std::string& name, bool is_dir) {
    test::ZipBuilder b;
    b.add({.name = name, .data = is_dir ? "" : "data", .external_attributes = is_dir ? 0x41ED0010u : 0x81A40000u});
    b.add({.name = "ok.txt", .data = "ok"});
    return test::write_zip(dir, b);
}

fs::path rar_with(test::RarGenVersion version, const TempDir& dir, const std::string& name, bool is_dir) {
    test::write_file(dir / "t.rar", test::make_rar(version, {{.name = name, .data = is_dir ? "" : "data", .is_dir = is_dir},
                                                             {.name = "ok.txt", .data = "ok"}}));
    return dir / "t.rar";
}

// 7zz stores no such name: the archive is made with a placeholder of the
// same length in UTF-16, which is then overwritten in the plain header.
fs::path sevenz_with(const TempDir& dir, const std::string& name, bool is_dir) {
    if (name.empty()) return {};
    const std::string placeholder(name.size(), 'p');
    if (is_dir) {
        fs::create_directories(dir / "src" / placeholder);
    } else {
        test::write_file(dir / "src" / placeholder, "data");
    }
    test::write_file(dir / "src/ok.txt", "ok");
    if (test::run({"7zz", "i"}).status != 0) return {};
    std::string bytes = test::read_file(test::make_7z(dir / "src", dir / "t.7z", {"-mhc=off", "-m0=copy"}));
    const auto utf16 = [](const std::string& s) {
        std::string out;
        for (char c : s) out += std::string{c, '\0'};
        return out + std::string(2, '\0');
    };
    const auto at = bytes.find(utf16(placeholder), test::next_header_start(bytes));
    if (at == std::string::npos) throw std::runtime_error("placeholder name not found");
    bytes.replace(at, placeholder.size() * 2 + 2, utf16(name));
    test::fix_crcs(bytes);
    test::write_file(dir / "t.7z", bytes);
    return dir / "t.7z";
}

const Archive kArchives[] = {
    {"zip", zip_with},
    {"rar4", [](const TempDir& d, const std::string& n, bool f) { return rar_with(test::RarGenVersion::Rar4, d, n, f); }},
    {"rar5", [](const TempDir& d, const std::string& n, bool f) { return rar_with(test::RarGenVersion::Rar5, d, n, f); }},
    {"7z", sevenz_with},
};

TEST(EmptyNames, FileNamingNoFileIsRefused) {
    for (const auto& archive : kArchives) {
        for (const std::string name : {".", "a/..", ""}) {
            SCOPED_TRACE(std::string(archive.format) + " '" + name + "'");
            TempDir dir;
            const fs::path path = archive.make(dir, name, false);
            if (path.empty()) continue;
            Progress progress{0};
            const auto done = extract_archive(path, dir / "out", progress);
            EXPECT_EQ(test::message_of(done), "잘못된 엔트리 이름: " + name);
        }
    }
}

TEST(EmptyNames, FolderNamingTheDestinationPasses) {
    for (const auto& archive : kArchives) {
        for (const std::string name : {".", "a/.."}) {
            SCOPED_TRACE(std::string(archive.format) + " '" + name + "'");
            TempDir dir;
            const fs::path path = archive.make(dir, name, true);
            if (path.empty()) continue;
            Progress progress{0};
            const auto done = extract_archive(path, dir / "out", progress);
            ASSERT_TRUE(done) << done.error().describe();
            EXPECT_EQ(test::read_file(dir / "out/ok.txt"), "ok");
        }
    }
}

}  // namespace
}  // namespace korvan
