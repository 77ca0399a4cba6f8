/*
 * Tests ZipWriter::copy_raw, which moves entries of an existing archive into a new one, optionally
 * under a new name, and checks that everything else about each entry is kept. copy_all copies
 * every central-directory record in order. The tests then compare the header fields and the entry
 * bytes before and after the copy, or run the copy through expect_archive and external tools. The
 * sources come from Info-ZIP's zip, from ZipBuilder with hand-made extra fields, or from ZipWriter
 * itself with ZipCrypto encryption.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "engine/zip_write_check.hpp"
#include "lib/common/byte_sink.hpp"
#include "lib/zip/zip_records.hpp"
#include "lib/zip/zip_writer.hpp"
#include "support/temp_dir.hpp"
#include "support/zip_builder.hpp"

namespace korvan::test {
namespace {

// Turning Bytes into a string lets EXPECT_EQ compare and print them.
std::string text(const zip::Bytes b) { return {b.begin(), b.end()}; }

// Copies every entry of `source` raw into `target`, renaming by `renames`.
void copy_all(const std::string& source, const fs::path& target, const std::map<std::size_t, std::string>& renames = {}) {
    // The ASSERTs in this void helper return only from the helper, so a caller's test goes on
    // after a failed copy unless it wraps the call in ASSERT_NO_FATAL_FAILURE.
    auto directory = zip::read_central_directory(bytes_of(source));
    ASSERT_TRUE(directory) << directory.error().describe();
    const int fd = ::open(target.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    FileSink sink(fd);
    zip::ZipWriter writer(sink);
    for (std::size_t i = 0; i < directory->records.size(); ++i) {
        std::optional<std::string_view> name;
        // Renames are keyed by record index. An index that is not in the map passes nullopt, so
        // that entry keeps its name.
        if (renames.contains(i)) name = renames.at(i);
        auto copied = writer.copy_raw(bytes_of(source), directory->records[i], name);
        ASSERT_TRUE(copied) << copied.error().describe();
    }
    // finish must run before flush so that everything finish writes reaches the file before it is
    // closed.
    ASSERT_TRUE(writer.finish());
    ASSERT_TRUE(sink.flush());
    ::close(fd);
}

// A one-entry archive written by our writer, its entry encrypted with ZipCrypto
// under "pw" (so it carries a data descriptor).
void write_zipcrypto_source(const fs::path& path, zip::EntryOptions options, std::string_view data) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    FileSink sink(fd);
    zip::ZipWriter writer(sink);
    // These two settings override whatever `options` carries, so callers control only the other
    // fields, such as the date and time.
    options.encryption = EncryptionKind::ZipCrypto;
    options.password = "pw";
    ASSERT_TRUE(writer.add_whole("c.txt", options, bytes_of(data)));
    ASSERT_TRUE(writer.finish());
    ASSERT_TRUE(sink.flush());
    ::close(fd);
}

TEST(ZipWriteRawCopy, KeepsFlagsExtrasAttributesAndData) {
    // "-r" recurses and "-y" stores the symlink itself, so the copy must carry the link's mode in
    // the external attributes. Listing "in" also adds a folder entry.
    if (!have_tool("zip")) GTEST_SKIP() << "zip missing";
    TempDir dir;
    write_file(dir / "in/notes.txt", std::string(20000, 'n'));
    write_file(dir / "in/secret.txt", "top secret text, top secret text");
    fs::create_symlink("notes.txt", dir / "in/link");
    ASSERT_EQ(run({"zip", "-qry", "plain.zip", "in/notes.txt", "in/link", "in"}, dir.path()).status, 0);
    ASSERT_EQ(run({"zip", "-qe", "-P", "pw", "crypt.zip", "in/secret.txt"}, dir.path()).status, 0);

    // Both sources go through the same copy and the same field-by-field comparison of every
    // record.
    for (const std::string name : {"plain.zip", "crypt.zip"}) {
        const std::string source = read_file(dir / name);
        const fs::path copy = dir / ("copy-" + name);
        copy_all(source, copy);
        const std::string copied = read_file(copy);
        auto before = zip::read_central_directory(bytes_of(source));
        auto after = zip::read_central_directory(bytes_of(copied));
        ASSERT_TRUE(before && after);
        ASSERT_EQ(before->records.size(), after->records.size());
        for (std::size_t i = 0; i < before->records.size(); ++i) {
            const auto& a = before->records[i];
            const auto& b = after->records[i];
            EXPECT_EQ(text(a.name), text(b.name));
            EXPECT_EQ(a.flags, b.flags);
            EXPECT_EQ(a.stored_method, b.stored_method);
            EXPECT_EQ(a.crc32, b.crc32);
            EXPECT_EQ(a.compressed_size, b.compressed_size);
            EXPECT_EQ(a.uncompressed_size, b.uncompressed_size);
            EXPECT_EQ(a.external_attributes, b.external_attributes);
            EXPECT_EQ(a.version_made_by, b.version_made_by);
            EXPECT_EQ(a.dos_date, b.dos_date);
            EXPECT_EQ(a.dos_time, b.dos_time);
            EXPECT_EQ(text(a.extra), text(b.extra));
            // The bytes that entry_data returns must be equal for each pair, so the copy must
            // carry each entry's data unchanged and only change the headers around it.
            auto da = zip::entry_data(bytes_of(source), a);
            auto db = zip::entry_data(bytes_of(copied), b);
            ASSERT_TRUE(da && db);
            EXPECT_EQ(text(*da), text(*db));
        }
        // The encrypted copy is only tested, with the password, and the plain copy is also
        // extracted to check that the link and the folder come back.
        if (name == "crypt.zip") {
            EXPECT_EQ(run({"unzip", "-t", "-P", "pw", copy.native()}).status, 0);
            EXPECT_EQ(run({"7zz", "t", "-ppw", copy.native()}).status, 0);
        } else {
            EXPECT_EQ(run({"unzip", "-t", copy.native()}).status, 0);
            TempDir out;
            ASSERT_EQ(run({"unzip", "-q", copy.native(), "-d", out.path().native()}).status, 0);
            EXPECT_TRUE(fs::is_symlink(out / "in/link"));
            EXPECT_TRUE(fs::is_directory(out / "in"));
        }
    }
}

TEST(ZipWriteRawCopy, RenameDropsTheOldUnicodePathAndMarksUtf8) {
    // The extra field with header ID 0x7075 still holds the old name, so a rename must drop it.
    // The 0x5455 timestamp field must survive byte for byte, as checked below.
    std::string unicode_path;
    put_u16(unicode_path, 0x7075);
    put_u16(unicode_path, 9);
    unicode_path += std::string("\x01\0\0\0\0old", 9);
    std::string timestamp;
    put_u16(timestamp, 0x5455);
    put_u16(timestamp, 5);
    timestamp += std::string("\x01\x10\x20\x30\x40", 5);
    ZipBuilder builder;
    builder.add({.name = "old.txt",
                 .data = "payload",
                 .method = 8,
                 .central_extra = unicode_path + timestamp,
                 .local_extra = unicode_path + timestamp,
                 .external_attributes = 0100600u << 16});
    // A DOS date of 0 is not a valid date. The copy must replace it with kDosDate1980.
    builder.add({.name = "bad-date.txt", .data = "x", .dos_date = 0, .dos_time = 0});
    TempDir dir;
    // Only entry 0 is renamed. Its new name is not ASCII, so the copy must set the UTF-8 flag.
    copy_all(builder.bytes(), dir / "r.zip", {{0, "새.txt"}});
    const std::string copied = read_file(dir / "r.zip");
    auto directory = zip::read_central_directory(bytes_of(copied));
    ASSERT_TRUE(directory);
    const auto& renamed = directory->records[0];
    EXPECT_EQ(text(renamed.name), "새.txt");
    EXPECT_NE(renamed.flags & zip::kFlagUtf8, 0);
    // The extra now holds only the timestamp, so the 0x7075 field was removed and the field after
    // it kept.
    EXPECT_EQ(text(renamed.extra), timestamp);
    EXPECT_EQ(renamed.external_attributes, 0100600u << 16);
    EXPECT_EQ(directory->records[1].dos_date, zip::kDosDate1980);
    // With the default ArchiveCheck there is no password, so all three tools and the own reader
    // all read the copy.
    expect_archive(dir / "r.zip", {{{"새.txt", "payload"}, {"bad-date.txt", "x"}}, {}});
}

TEST(ZipWriteRawCopy, DataDescriptorEntriesGetTheirDescriptor) {
    TempDir dir;
    const fs::path source_path = dir / "src.zip";
    // ASSERT_NO_FATAL_FAILURE stops the test if the helper's own asserts failed.
    ASSERT_NO_FATAL_FAILURE(write_zipcrypto_source(source_path, {}, std::string(5000, 'c')));
    copy_all(read_file(source_path), dir / "copy.zip", {{0, "renamed.txt"}});
    ArchiveCheck check;
    check.password = "pw";
    // The own reader is skipped because of the password, so this relies on the external tools
    // decrypting the renamed entry through its descriptor.
    expect_archive(dir / "copy.zip", {{{"renamed.txt", std::string(5000, 'c')}}, {}}, check);
}

TEST(ZipWriteRawCopy, ZipCryptoEntryWithAnInvalidDateKeepsItsPasswordCheck) {
    TempDir dir;
    const fs::path source_path = dir / "src.zip";
    zip::EntryOptions options;
    options.dos_date = 0;  // no valid date; the time's high byte is the check byte
    options.dos_time = 0xA000;
    ASSERT_NO_FATAL_FAILURE(write_zipcrypto_source(source_path, options, "checked by the time"));
    // The second round renames entry 0 to the name it already has. This runs the rename path while
    // the expected contents stay the same.
    for (const auto& renames : {std::map<std::size_t, std::string>{}, {{0, "c.txt"}}}) {
        // Each round overwrites copy.zip, because the file is opened with O_TRUNC.
        copy_all(read_file(source_path), dir / "copy.zip", renames);
        auto directory = zip::read_central_directory(bytes_of(read_file(dir / "copy.zip")));
        ASSERT_TRUE(directory);
        // The invalid date is repaired, but the time must stay 0xA000 so that readers still find
        // the password check byte.
        EXPECT_EQ(directory->records[0].dos_date, zip::kDosDate1980);
        EXPECT_EQ(directory->records[0].dos_time, 0xA000);
        ArchiveCheck check;
        check.password = "pw";
        expect_archive(dir / "copy.zip", {{{"c.txt", "checked by the time"}}, {}}, check);
    }
}

}  // namespace
}  // namespace korvan::test
