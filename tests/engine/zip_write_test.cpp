/*
 * Writes archives with ZipWriter across compression methods, levels, encryption kinds, ZIP64
 * limits and naming rules. It then checks them with expect_archive or by reading the central
 * directory back. write_archive owns the file, the sink and the writer, runs a lambda that adds
 * entries, and then finishes and flushes. add_streamed feeds data in 10000-byte writes between
 * start_entry and finish_entry, while add_whole and add_directory each add an entry in one call.
 * The parameterized suite covers sixteen method, level and encryption cases; the other tests cover
 * refusals and header details.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "engine/zip_write_check.hpp"
#include "lib/common/byte_sink.hpp"
#include "lib/zip/zip_writer.hpp"
#include "support/temp_dir.hpp"
#include "support/zip_builder.hpp"

namespace korvan::test {
namespace {

using zip::EntryOptions;
using zip::ZipWriter;

std::string text_of_size(std::size_t n) {
    std::string out;
    // The line number i * 7919 % 1000 changes from line to line (0, 919, 838, …), so the text is
    // not a single repeated line. resize then cuts the last line so the string is exactly n bytes.
    for (std::size_t i = 0; out.size() < n; ++i) out += "line " + std::to_string(i * 7919 % 1000) + " of text\n";
    out.resize(n);
    return out;
}

// Writes an archive through `body` into a file and returns its path.
template <class Body>
fs::path write_archive(const TempDir& dir, const std::string& name, Body&& body, zip::Zip64Limits limits = {}) {
    const fs::path path = dir / name;
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    FileSink sink(fd);
    ZipWriter writer(sink, limits);
    // An ASSERT inside body returns only from the lambda, so finish and flush still run and the
    // test records the failure.
    body(writer);
    EXPECT_TRUE(writer.finish());
    EXPECT_TRUE(sink.flush());
    ::close(fd);
    return path;
}

void add_streamed(ZipWriter& writer, const std::string& name, const EntryOptions& options, std::string_view data) {
    ASSERT_TRUE(writer.start_entry(name, options));
    // For example, 300000 bytes take 30 writes, and substr shortens the last chunk. Empty data
    // makes no writes, leaving an empty entry.
    for (std::size_t at = 0; at < data.size(); at += 10000) {
        ASSERT_TRUE(writer.write(bytes_of(data.substr(at, 10000))));
    }
    ASSERT_TRUE(writer.finish_entry());
}

struct MethodCase {
    std::uint16_t method;
    std::optional<std::int64_t> level;
    EncryptionKind encryption;
};

std::string method_case_name(const ::testing::TestParamInfo<MethodCase>& info) {
    const MethodCase& c = info.param;
    // Indexing assumes NoEncryption, ZipCrypto and Aes256 convert to 0, 1 and 2.
    constexpr const char* kinds[] = {"plain", "zipcrypto", "aes"};
    std::string name = "method";
    name += std::to_string(c.method);
    name += "_level";
    // For example, a case with method 8, no level and ZipCrypto is named
    // "method8_leveldefault_zipcrypto".
    name += c.level ? std::to_string(*c.level) : "default";
    name += "_";
    name += kinds[static_cast<int>(c.encryption)];
    return name;
}

class ZipWriteMethods : public ::testing::TestWithParam<MethodCase> {};

TEST_P(ZipWriteMethods, ReadersAgreeOnEveryEntry) {
    const MethodCase c = GetParam();
    TempDir dir;
    EntryOptions options;
    options.method = c.method;
    options.level = c.level;
    options.encryption = c.encryption;
    // The password is not ASCII, so every reader must agree on its UTF-8 bytes; Python's encode()
    // produces UTF-8.
    options.password = "sesame 열려라";
    ExpectedArchive expected;
    // Each entry takes a different path: a streamed file of 300000 bytes, a whole file of 70000
    // bytes, an empty whole entry, and a streamed entry with a non-ASCII name inside a folder.
    expected.files = {{"big.txt", text_of_size(300000)},
                      {"whole.txt", text_of_size(70000)},
                      {"empty", ""},
                      {"docs/노트.txt", "안녕하세요"}};
    expected.folders = {"docs"};
    const auto archive = write_archive(dir, "m.zip", [&](ZipWriter& w) {
        ASSERT_TRUE(w.add_directory("docs"));
        add_streamed(w, "big.txt", options, expected.files["big.txt"]);
        ASSERT_TRUE(w.add_whole("whole.txt", options, bytes_of(expected.files["whole.txt"])));
        ASSERT_TRUE(w.add_whole("empty", options, {}));
        add_streamed(w, "docs/노트.txt", options, expected.files["docs/노트.txt"]);
    });
    ArchiveCheck check;
    // A password is set only for encrypted cases, so the own reader still checks every unencrypted
    // case.
    if (c.encryption != EncryptionKind::NoEncryption) check.password = options.password;
    // Zstd and AES entries are left to 7zz and the own reader, and only when there is no password.
    const bool zstd_or_aes = c.method == zip::kMethodZstd || c.encryption == EncryptionKind::Aes256;
    check.unzip_knows = !zstd_or_aes;
    check.python_knows = !zstd_or_aes;
    expect_archive(archive, expected, check);
}

INSTANTIATE_TEST_SUITE_P(
    AllMethods, ZipWriteMethods,
    ::testing::Values(MethodCase{zip::kMethodStored, {}, EncryptionKind::NoEncryption},
                      MethodCase{zip::kMethodDeflate, 1, EncryptionKind::NoEncryption},
                      MethodCase{zip::kMethodDeflate, {}, EncryptionKind::NoEncryption},
                      MethodCase{zip::kMethodDeflate, 12, EncryptionKind::NoEncryption},
                      MethodCase{zip::kMethodBzip2, 1, EncryptionKind::NoEncryption},
                      MethodCase{zip::kMethodBzip2, {}, EncryptionKind::NoEncryption},
                      MethodCase{zip::kMethodZstd, 1, EncryptionKind::NoEncryption},
                      MethodCase{zip::kMethodZstd, 19, EncryptionKind::NoEncryption},
                      MethodCase{zip::kMethodStored, {}, EncryptionKind::ZipCrypto},
                      MethodCase{zip::kMethodDeflate, {}, EncryptionKind::ZipCrypto},
                      MethodCase{zip::kMethodBzip2, {}, EncryptionKind::ZipCrypto},
                      MethodCase{zip::kMethodZstd, {}, EncryptionKind::ZipCrypto},
                      MethodCase{zip::kMethodStored, {}, EncryptionKind::Aes256},
                      MethodCase{zip::kMethodDeflate, {}, EncryptionKind::Aes256},
                      MethodCase{zip::kMethodBzip2, {}, EncryptionKind::Aes256},
                      MethodCase{zip::kMethodZstd, {}, EncryptionKind::Aes256}),
    method_case_name);

TEST(ZipWrite, WrongPasswordIsRefused) {
    if (!have_tool("7zz")) GTEST_SKIP() << "7zz missing";
    TempDir dir;
    for (auto kind : {EncryptionKind::ZipCrypto, EncryptionKind::Aes256}) {
        const auto archive = write_archive(dir, "p.zip", [&](ZipWriter& w) {
            EntryOptions options;
            options.encryption = kind;
            options.password = "right";
            ASSERT_TRUE(w.add_whole("secret.txt", options, bytes_of(text_of_size(5000))));
        });
        // The same archive must fail the test under the wrong password and pass under the right
        // one, for both kinds of encryption.
        EXPECT_NE(run({"7zz", "t", "-pwrong", archive.native()}).status, 0);
        EXPECT_EQ(run({"7zz", "t", "-pright", archive.native()}).status, 0);
    }
}

TEST(ZipWrite, Zip64FormsAreReadByEveryReader) {
    TempDir dir;
    // These low limits let entries of a few kilobytes and six entries reach the ZIP64 forms.
    const zip::Zip64Limits limits{.size = 1000, .count = 3};
    ExpectedArchive expected;
    for (int i = 0; i < 5; ++i) expected.files["f" + std::to_string(i)] = text_of_size(3000 + i);
    expected.files["crypt"] = text_of_size(2500);
    const auto archive = write_archive(
        dir, "z64.zip",
        [&](ZipWriter& w) {
            for (int i = 0; i < 5; ++i) {
                const std::string name = "f" + std::to_string(i);
                EntryOptions options;
                options.method = i % 2 ? zip::kMethodStored : zip::kMethodDeflate;
                // The decision uses 3000 for every file, although the sizes run from 3000 to 3004.
                options.large_file = zip::needs_large_file(3000, limits);
                add_streamed(w, name, options, expected.files[name]);
            }
            EntryOptions crypt;
            crypt.method = zip::kMethodStored;
            // The encrypted entry is forced into large_file form even though its 2500 bytes would
            // not need it.
            crypt.large_file = true;
            crypt.encryption = EncryptionKind::ZipCrypto;
            crypt.password = "pw";
            add_streamed(w, "crypt", crypt, expected.files["crypt"]);
        },
        limits);
    const auto bytes = read_file(archive);
    // The message names the searched bytes: the signature of the ZIP64 end record.
    EXPECT_NE(bytes.find(std::string("PK\x06\x06", 4)), std::string::npos) << "ZIP64 end record";
    ArchiveCheck check;
    check.password = "pw";
    expect_archive(archive, expected, check);
    // The password makes expect_archive skip the own reader, so this line reads f3 through it
    // directly; f3 is a stored entry, since 3 % 2 is 1.
    EXPECT_EQ(read_with_our_reader(archive).at("f3"), expected.files["f3"]);
}

TEST(ZipWrite, EntryOutgrowingItsHeaderWithoutZip64Fails) {
    TempDir dir;
    const fs::path path = dir / "small.zip";
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    FileSink sink(fd);
    // A count of 0xFFFF keeps the count out of play, so only the size limit of 1000 matters here.
    ZipWriter writer(sink, {.size = 1000, .count = 0xFFFF});
    EntryOptions options;
    options.method = zip::kMethodStored;
    ASSERT_TRUE(writer.start_entry("x", options));
    ASSERT_TRUE(writer.write(bytes_of(text_of_size(2000))));
    // A 2000-byte stored entry without large_file overflows its header under the 1000-byte limit,
    // so finish_entry must fail.
    EXPECT_FALSE(writer.finish_entry());
    ::close(fd);
}

TEST(ZipWrite, DuplicateNamesAreRefused) {
    TempDir dir;
    const auto archive = write_archive(dir, "d.zip", [&](ZipWriter& w) {
        ASSERT_TRUE(w.add_whole("a.txt", {}, bytes_of("one")));
        auto again = w.add_whole("a.txt", {}, bytes_of("two"));
        ASSERT_FALSE(again);
        // The error text is compared exactly.
        EXPECT_EQ(again.error().message(), "invalid Zip archive: Duplicate filename");
        // The folder "a" does not clash with the file "a.txt", but "a/" names the same folder,
        // whether added as a directory or started as an entry.
        ASSERT_TRUE(w.add_directory("a"));
        EXPECT_FALSE(w.add_directory("a/"));
        EXPECT_FALSE(w.start_entry("a/", {}));
    });
    ExpectedArchive expected{{{"a.txt", "one"}}, {"a"}};
    expect_archive(archive, expected);
}

TEST(ZipWrite, EmptyAndFoldersOnlyArchives) {
    TempDir dir;
    const auto empty = write_archive(dir, "empty.zip", [](ZipWriter&) {});
    // An empty archive is only the end record, which is 22 bytes long.
    EXPECT_EQ(fs::file_size(empty), 22u);
    ArchiveCheck no_unzip;
    no_unzip.unzip_knows = false;  // Info-ZIP reports an empty archive as a warning
    expect_archive(empty, {}, no_unzip);

    const auto folders = write_archive(dir, "folders.zip", [](ZipWriter& w) {
        ASSERT_TRUE(w.add_directory("top"));
        ASSERT_TRUE(w.add_directory("top/inner/"));
        ASSERT_TRUE(w.add_directory("폴더"));
    });
    // "top/inner/" is expected without its trailing "/", as ExpectedArchive keys folders.
    expect_archive(folders, {{}, {"top", "top/inner", "폴더"}});
}

TEST(ZipWrite, NonAsciiNamesCarryTheUtf8Flag) {
    TempDir dir;
    const auto archive = write_archive(dir, "u.zip", [](ZipWriter& w) {
        ASSERT_TRUE(w.add_whole("plain.txt", {}, bytes_of("a")));
        ASSERT_TRUE(w.add_whole("日本語.txt", {}, bytes_of("b")));
        ASSERT_TRUE(w.add_directory("폴더"));
    });
    const std::string bytes = read_file(archive);
    auto directory = zip::read_central_directory(bytes_of(bytes));
    ASSERT_TRUE(directory);
    ASSERT_EQ(directory->records.size(), 3u);
    // Only the ASCII name goes without the UTF-8 flag; the Korean folder name needs it too.
    EXPECT_EQ(directory->records[0].flags & zip::kFlagUtf8, 0);
    EXPECT_NE(directory->records[1].flags & zip::kFlagUtf8, 0);
    EXPECT_NE(directory->records[2].flags & zip::kFlagUtf8, 0);
    // When no mode is given, files get 0100644 (regular, rw-r--r--) and folders 040755 in the high
    // 16 bits.
    EXPECT_EQ(directory->records[0].external_attributes >> 16, 0100644u);
    EXPECT_EQ(directory->records[2].external_attributes >> 16, 040755u);
    // When no date is given, kDosDate1980 is written.
    EXPECT_EQ(directory->records[0].dos_date, zip::kDosDate1980);
}

}  // namespace
}  // namespace korvan::test
