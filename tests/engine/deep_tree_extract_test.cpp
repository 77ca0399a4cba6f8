// A file 3,000 folders deep: as a path some 6,000 bytes, longer than
// PATH_MAX, so every format must reach it one folder at a time, and with
// the descriptor limit of 1024 that many systems set. RAR names end at
// 1,023 characters (the library interface's name field), so RAR goes as
// deep as its names allow.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <optional>

#include "lib/common/safe_path.hpp"
#include "lib/engine.hpp"
#include "support/rar_gen.hpp"
#include "support/temp_dir.hpp"
#include "support/zip_builder.hpp"

namespace korvan::test {
namespace {

constexpr std::size_t kDepth = 3000;
constexpr std::size_t kRarDepth = 509;
constexpr std::string_view kContent = "at the bottom\n";

std::string deep_name(std::size_t depth) {
    std::string name;
    for (std::size_t i = 0; i < depth; ++i) name += "d/";
    return name + "f.txt";
}

// The folder chain below `root`, made and entered by descriptors; the
// bottom folder's descriptor, or -1.
UniqueFd deep_folder(const fs::path& root, std::size_t depth, bool create) {
    UniqueFd at(::open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    for (std::size_t i = 0; i < depth && at.valid(); ++i) {
        if (create) ::mkdirat(at.get(), "d", 0755);
        at = UniqueFd(::openat(at.get(), "d", O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    }
    return at;
}

void make_deep_tree(const fs::path& root) {
    const UniqueFd bottom = deep_folder(root, kDepth, true);
    ASSERT_TRUE(bottom.valid());
    const UniqueFd file(::openat(bottom.get(), "f.txt", O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
    ASSERT_TRUE(file.valid());
    ASSERT_EQ(::write(file.get(), kContent.data(), kContent.size()), static_cast<ssize_t>(kContent.size()));
}

std::optional<std::string> read_deep_file(const fs::path& root, std::size_t depth) {
    const UniqueFd bottom = deep_folder(root, depth, false);
    if (!bottom.valid()) return std::nullopt;
    const UniqueFd file(::openat(bottom.get(), "f.txt", O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!file.valid()) return std::nullopt;
    std::string content(256, '\0');
    const ssize_t n = ::read(file.get(), content.data(), content.size());
    if (n < 0) return std::nullopt;
    content.resize(static_cast<std::size_t>(n));
    return content;
}

class DescriptorLimit {
public:
    explicit DescriptorLimit(rlim_t limit) {
        ::getrlimit(RLIMIT_NOFILE, &previous_);
        rlimit lowered = previous_;
        lowered.rlim_cur = std::min(limit, previous_.rlim_cur);
        ::setrlimit(RLIMIT_NOFILE, &lowered);
    }
    ~DescriptorLimit() { ::setrlimit(RLIMIT_NOFILE, &previous_); }
    DescriptorLimit(const DescriptorLimit&) = delete;
    DescriptorLimit& operator=(const DescriptorLimit&) = delete;

private:
    rlimit previous_{};
};

enum class Kind { Zip, Tar, TarGz, SevenZ, Rar };

struct DeepCase {
    const char* name;
    Kind kind;
    const char* extension;
    std::size_t count;  // what the progress counter ends at
    std::size_t depth = kDepth;
};

// The archive of the deep file: ZIP and RAR by our generators, tar from a
// tree on disk (a folder entry per level), 7z as one named file (7zz
// cannot read a tree this deep).
fs::path make_archive(const TempDir& dir, Kind kind, const char* name) {
    const fs::path archive = dir / ("deep." + std::string(name));
    switch (kind) {
        case Kind::Zip: {
            ZipBuilder b;
            b.add({.name = deep_name(kDepth), .data = std::string(kContent), .method = 8});
            return write_zip(dir, b);
        }
        case Kind::Rar:
            write_file(archive, make_rar(RarGenVersion::Rar4, {{.name = deep_name(kRarDepth), .data = std::string(kContent)}}));
            break;
        case Kind::Tar:
        case Kind::TarGz: {
            fs::create_directories(dir / "src");
            make_deep_tree(dir / "src");
            const auto made = run({"tar", kind == Kind::Tar ? "-cf" : "-czf", archive.string(), "d"}, dir / "src");
            EXPECT_EQ(made.status, 0) << made.output;
            break;
        }
        case Kind::SevenZ: {
            write_file(dir / "content", kContent);
            const auto made = run({"sh", "-c", "7zz a -bd \"-si$0\" \"$1\" < content", deep_name(kDepth), archive.string()},
                                  dir.path());
            EXPECT_EQ(made.status, 0) << made.output;
            break;
        }
    }
    return archive;
}

class DeepTree : public ::testing::TestWithParam<DeepCase> {};

TEST_P(DeepTree, FileThreeThousandFoldersDownIsWritten) {
    if (GetParam().kind == Kind::SevenZ && !have_tool("7zz")) GTEST_SKIP() << "7zz missing";
    TempDir dir;
    const fs::path archive = make_archive(dir, GetParam().kind, GetParam().extension);
    Progress progress{0};
    Result<ArchiveFormat> result = fail("not run");
    {
        const DescriptorLimit limit(1024);
        result = extract_archive(archive, dir / "out", progress);
    }
    ASSERT_TRUE(result) << result.error().describe();
    EXPECT_EQ(read_deep_file(dir / "out", GetParam().depth), std::string(kContent));
    EXPECT_EQ(progress.load(), GetParam().count);
    // Again over what the first run made: folders passed, the file replaced.
    result = extract_archive(archive, dir / "out", progress);
    ASSERT_TRUE(result) << result.error().describe();
    EXPECT_EQ(read_deep_file(dir / "out", GetParam().depth), std::string(kContent));
}

INSTANTIATE_TEST_SUITE_P(Formats, DeepTree,
                         ::testing::Values(DeepCase{"zip", Kind::Zip, "zip", 1},
                                           DeepCase{"tar", Kind::Tar, "tar", kDepth + 1},
                                           DeepCase{"targz", Kind::TarGz, "tar.gz", kDepth + 1},
                                           DeepCase{"sevenz", Kind::SevenZ, "7z", 1},
                                           DeepCase{"rar", Kind::Rar, "rar", 1, kRarDepth}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace korvan::test
