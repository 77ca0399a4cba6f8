/*
 * Checks a written archive with each installed reader that knows its method and encryption, then
 * with the project's own reader, and reports every disagreement as a non-fatal GoogleTest failure.
 * expect_archive runs check_7zz, check_unzip and check_python in turn. Each extracts into its own
 * TempDir and hands that folder to expect_tree, which rebuilds an ExpectedArchive with read_tree
 * and compares it with the expectation. A tool that is not installed makes its check return
 * without a failure. The own reader runs only when no password is set.
 */
#include "engine/zip_write_check.hpp"

#include <gtest/gtest.h>

#include "lib/zip/zip_reader.hpp"
#include "support/temp_dir.hpp"

namespace korvan::test {
namespace {

// Regular files and folders under `root`, by "/"-separated relative name.
ExpectedArchive read_tree(const fs::path& root) {
    ExpectedArchive tree;
    for (const auto& item : fs::recursive_directory_iterator(root)) {
        // generic_string gives "/" separators, and a relative directory path has no trailing "/",
        // so the names match ExpectedArchive's keys.
        const std::string name = fs::relative(item.path(), root).generic_string();
        if (item.is_directory()) tree.folders.insert(name);
        if (item.is_regular_file()) tree.files[name] = read_file(item.path());
    }
    return tree;
}

void expect_tree(const std::string& tool, const fs::path& root, const ExpectedArchive& expected) {
    const ExpectedArchive got = read_tree(root);
    // Files are counted here so that extra extracted files fail; missing or differing files are
    // named below. Folders are only checked for presence, so extra folders pass.
    EXPECT_EQ(got.files.size(), expected.files.size()) << tool;
    for (const auto& [name, contents] : expected.files) {
        auto it = got.files.find(name);
        if (it == got.files.end()) {
            ADD_FAILURE() << tool << " did not extract " << name;
        } else {
            // Comparing with == under EXPECT_TRUE keeps contents of many kilobytes out of the
            // failure message.
            EXPECT_TRUE(it->second == contents) << tool << " extracted other bytes for " << name;
        }
    }
    for (const auto& folder : expected.folders) EXPECT_TRUE(got.folders.contains(folder)) << tool << ": " << folder;
}

void check_7zz(const fs::path& archive, const ExpectedArchive& expected, const ArchiveCheck& check) {
    if (!have_tool("7zz")) return;
    // 7zz takes the password joined to -p, so with no password the argument is a bare "-p".
    const std::string password = "-p" + check.password.value_or("");
    // "t" tests the archive without writing anything; the extraction below uses "x" with "-y" to
    // answer every prompt with yes.
    const auto tested = run({"7zz", "t", password, archive.native()});
    EXPECT_EQ(tested.status, 0) << tested.output;
    TempDir out;
    const auto extracted = run({"7zz", "x", "-y", password, "-o" + out.path().native(), archive.native()});
    EXPECT_EQ(extracted.status, 0) << extracted.output;
    expect_tree("7zz", out.path(), expected);
}

void check_unzip(const fs::path& archive, const ExpectedArchive& expected, const ArchiveCheck& check) {
    // unzip_knows is false for methods or encryption that Info-ZIP cannot read, and the check is
    // skipped.
    if (!check.unzip_knows || !have_tool("unzip")) return;
    std::vector<std::string> argv{"unzip", "-t"};
    if (check.password) argv.insert(argv.end(), {"-P", *check.password});
    argv.push_back(archive.native());
    const auto tested = run(argv);
    EXPECT_EQ(tested.status, 0) << tested.output;
    TempDir out;
    // The test argv is reused. Swapping -t for -q keeps the password and archive arguments, and -d
    // is appended after the archive name to choose the output folder.
    argv[1] = "-q";
    argv.insert(argv.end(), {"-d", out.path().native()});
    const auto extracted = run(argv);
    EXPECT_EQ(extracted.status, 0) << extracted.output;
    expect_tree("unzip", out.path(), expected);
}

void check_python(const fs::path& archive, const ExpectedArchive& expected, const ArchiveCheck& check) {
    if (!check.python_knows || !have_tool("python3")) return;
    TempDir out;
    // Under "python3 -c" the script's arguments start at sys.argv[1]: the archive, then the output
    // folder, then the password if one is given. testzip returns the first bad entry's name, which
    // turns into a non-zero exit.
    const std::string script =
        "import sys, zipfile\n"
        "z = zipfile.ZipFile(sys.argv[1])\n"
        "if len(sys.argv) > 3: z.setpassword(sys.argv[3].encode())\n"
        "bad = z.testzip()\n"
        "if bad: sys.exit('bad entry ' + bad)\n"
        "z.extractall(sys.argv[2])\n";
    std::vector<std::string> argv{"python3", "-c", script, archive.native(), out.path().native()};
    if (check.password) argv.push_back(*check.password);
    const auto extracted = run(argv);
    EXPECT_EQ(extracted.status, 0) << extracted.output;
    expect_tree("python3", out.path(), expected);
}

}  // namespace

std::map<std::string, std::string> read_with_our_reader(const fs::path& archive) {
    std::map<std::string, std::string> files;
    const std::string bytes = read_file(archive);
    // The view borrows `bytes`, which stays alive until every entry has been read.
    const zip::Bytes view(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    auto directory = zip::read_central_directory(view);
    if (!directory) {
        ADD_FAILURE() << "our reader: " << directory.error().describe();
        return files;
    }
    for (const auto& record : directory->records) {
        if (record.is_dir() || record.encrypted()) continue;  // our reader does not decrypt
        const std::string name(reinterpret_cast<const char*>(record.name.data()), record.name.size());
        auto reader = zip::EntryReader::open(view, record);
        if (!reader) {
            ADD_FAILURE() << "our reader cannot open " << name << ": " << reader.error().describe();
            continue;
        }
        std::string contents;
        // read fills up to 64 KiB per call and returns the count; a count of 0 ends the entry.
        std::vector<std::uint8_t> buffer(1 << 16);
        for (;;) {
            auto n = reader->read(buffer);
            if (!n) {
                ADD_FAILURE() << "our reader failed on " << name << ": " << n.error().describe();
                break;
            }
            if (*n == 0) break;
            contents.append(reinterpret_cast<const char*>(buffer.data()), *n);
        }
        // An entry whose read fails keeps the bytes read so far, so the map comparison in
        // expect_archive fails too.
        files[name] = std::move(contents);
    }
    return files;
}

void expect_archive(const fs::path& archive, const ExpectedArchive& expected, const ArchiveCheck& check) {
    check_7zz(archive, expected, check);
    check_unzip(archive, expected, check);
    check_python(archive, expected, check);
    // An archive with a password has encrypted entries, which read_with_our_reader leaves out, so
    // its map could never equal expected.files.
    if (!check.password) {
        EXPECT_TRUE(read_with_our_reader(archive) == expected.files) << "our reader";
    }
}

}  // namespace korvan::test
