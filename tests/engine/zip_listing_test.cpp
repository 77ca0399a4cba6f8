/*
 * Checks parse_central_directory, which lists a ZIP archive's entries, against archives that
 * ZipBuilder assembles byte by byte and against archives made by external tools. Hand-made cases
 * pin each reported field: method codes, DOS timestamps, folder detection from host attributes,
 * names from the Unicode path extra field, the AES extra field and a wrapped 16-bit entry count.
 * Damaged end records and directories must fail with one fixed top-level message. Damage confined
 * to local headers only shows once extract_archive or test_zip_archive reads the data. Where zip,
 * 7zz or python3 is installed, the listing is compared field by field with what 7zz reports.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <sstream>

#include "lib/engine.hpp"
#include "support/temp_dir.hpp"
#include "support/zip_builder.hpp"

namespace korvan {
namespace {

using test::TempDir;
using test::ZipBuilder;
using test::ZipEntrySpec;
using test::write_zip;

// Builds a WinZip AES extra field: header 0x9901, a data size of length, vendor version 2, vendor
// ID "AE", strength byte 3, then the inner compression method. These values take exactly seven
// data bytes, so the default gives 4 + 7 = 11 bytes. A length of 5 makes the resize cut the field
// to 9 bytes and drop both method bytes, which broken_cases uses as a malformed field.
std::string aes_extra(std::uint16_t inner_method, std::uint16_t length = 7) {
    std::string extra;
    test::put_u16(extra, 0x9901);
    test::put_u16(extra, length);
    test::put_u16(extra, 2);
    extra += "AE";
    extra += '\x03';
    test::put_u16(extra, inner_method);
    extra.resize(4 + length, '\0');
    return extra;
}

TEST(ZipListing, FieldsOfHandMadeEntries) {
    TempDir dir;
    ZipBuilder b;
    // No attributes are given, so only the trailing slash can mark this entry as a folder.
    b.add({.name = "photos/"});
    b.add({.name = "a.txt", .data = "hello", .method = 8});
    b.add({.name = "z.bin", .data = std::string(1000, 'z'), .method = 93});
    b.add({.name = "odd", .data = "x", .method = 14});
    auto entries = parse_central_directory(write_zip(dir, b));
    ASSERT_TRUE(entries) << entries.error().describe();
    ASSERT_EQ(entries->entries.size(), 4u);
    const EntryInfo& folder = entries->entries[0];
    EXPECT_TRUE(folder.is_dir);
    EXPECT_EQ(folder.size, 0u);
    EXPECT_EQ(folder.compressed_size, 0u);
    EXPECT_EQ(folder.method, EntryMethod::Stored);
    const EntryInfo& file = entries->entries[1];
    EXPECT_FALSE(file.is_dir);
    EXPECT_EQ(file.size, 5u);
    EXPECT_EQ(file.method, EntryMethod::Deflated);
    EXPECT_EQ(file.crc32, test::crc32_of("hello"));
    EXPECT_EQ(file.index, 1u);
    // No dos_date or dos_time is set, so this is the builder's default timestamp as the listing
    // converts it.
    EXPECT_EQ(file.modified, (EntryDateTime{2025, 1, 1, 12, 0, 0}));
    // Code 93 maps to Zstd, while 14, which the listing does not map, is reported as Unknown
    // instead of failing the parse.
    EXPECT_EQ(entries->entries[2].method, EntryMethod::Zstd);
    EXPECT_EQ(entries->entries[3].method, EntryMethod::Unknown);
}

// The stub shifts every offset, and the local extra of "a" makes its local header 12 bytes longer
// than its central record implies. Reversing the directory makes central order differ from file
// order.
TEST(ZipListing, CentralOrderAndDataFoundThroughTheLocalHeaders) {
    TempDir dir;
    ZipBuilder b;
    b.set_prefix("#!/bin/sh stub\n");
    b.add({.name = "a", .data = "1", .local_extra = std::string(12, '\0')});
    b.add({.name = "bb", .data = "2", .central_extra = std::string(8, '\0')});
    b.reverse_directory();
    const fs::path zip = write_zip(dir, b);
    auto entries = parse_central_directory(zip);
    ASSERT_TRUE(entries) << entries.error().describe();
    ASSERT_EQ(entries->entries.size(), 2u);
    // Central-directory order, not file order.
    EXPECT_EQ(entries->entries[0].name, "bb");
    // index counts positions in the central directory, so "bb", first there though second in the
    // file, has index 0.
    EXPECT_EQ(entries->entries[0].index, 0u);
    // The listing reads no local header; extraction follows their own lengths.
    EXPECT_EQ(entries->entries[1].data_offset, 0u);
    // Extraction must skip each local header's own extra length. Using the central lengths would
    // read "a" 12 bytes too early and "bb" 8 bytes too late.
    Progress progress{0};
    auto extracted = extract_archive(zip, dir / "out", progress);
    ASSERT_TRUE(extracted) << extracted.error().describe();
    EXPECT_EQ(test::read_file(dir / "out/a"), "1");
    EXPECT_EQ(test::read_file(dir / "out/bb"), "2");
}

// One packed DOS date and time, and the timestamp the listing must report, or nullopt when the
// pair names no valid moment.
struct DateCase {
    std::uint16_t date, time;
    std::optional<EntryDateTime> expected;
};

// Dates pack years since 1980 in bits 9 to 15, the month in bits 5 to 8 and the day in bits 0 to
// 4, and times pack hours from bit 11 and minutes from bit 5. So (44 << 9) | (2 << 5) | 29 is 29
// February 2024, a valid leap day, while the same day in 2023 is refused. Month 0 from the
// all-zero pair, month 13, 31 April, hour 24 and minute 60 are refused too.
TEST(ZipListing, DosDateVerdict) {
    const DateCase cases[] = {
        {0, 0, std::nullopt},
        {(45 << 9) | (2 << 5) | 31, 0, std::nullopt},                    // 31 February 2025
        {(44 << 9) | (2 << 5) | 29, 0, EntryDateTime{2024, 2, 29, 0, 0, 0}},  // leap day
        {(43 << 9) | (2 << 5) | 29, 0, std::nullopt},
        {(45 << 9) | (13 << 5) | 1, 0, std::nullopt},
        {(45 << 9) | (4 << 5) | 30, (23 << 11) | (59 << 5) | 30, EntryDateTime{2025, 4, 30, 23, 59, 58}},
        {(45 << 9) | (4 << 5) | 31, 0, std::nullopt},
        {(45 << 9) | (4 << 5) | 1, 24 << 11, std::nullopt},
        {(45 << 9) | (4 << 5) | 1, 60 << 5, std::nullopt},
        {(45 << 9) | (4 << 5) | 1, 31, std::nullopt},
    };
    TempDir dir;
    ZipBuilder b;
    // Every case becomes an entry named "f"; the listing accepts the repeated name, and results
    // are matched by position.
    for (const auto& c : cases) b.add({.name = "f", .dos_date = c.date, .dos_time = c.time});
    auto entries = parse_central_directory(write_zip(dir, b));
    ASSERT_TRUE(entries) << entries.error().describe();
    for (std::size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(entries->entries[i].modified, cases[i].expected) << i;
}

// Method 99 with flag bit 0 set marks an AES-encrypted entry. The listing reports the inner method
// from the AES field, and Unknown when the field is missing or itself names 99.
TEST(ZipListing, AesFieldGivesTheInnerMethod) {
    TempDir dir;
    ZipBuilder b;
    b.add({.name = "aes", .data = "x", .method = 99, .flags = 1, .central_extra = aes_extra(8)});
    b.add({.name = "no-field", .data = "x", .method = 99, .flags = 1});
    b.add({.name = "names-99", .data = "x", .method = 99, .flags = 1, .central_extra = aes_extra(99)});
    auto entries = parse_central_directory(write_zip(dir, b));
    ASSERT_TRUE(entries) << entries.error().describe();
    EXPECT_EQ(entries->entries[0].method, EntryMethod::Deflated);
    EXPECT_EQ(entries->entries[1].method, EntryMethod::Unknown);
    EXPECT_EQ(entries->entries[2].method, EntryMethod::Unknown);
}

// One pairing of a host system (the high byte of version_made_by) and external attributes, with
// whether the listing must call the entry a folder.
struct FolderMarkCase {
    const char* name;
    std::uint16_t version_made_by;
    std::uint32_t external_attributes;
    bool is_dir;
};

// Host byte 0 is MS-DOS, 0x0A NTFS and 0x03 Unix. DOS-style hosts are judged by attribute bit
// 0x10, and Unix hosts by the file type in the high 16 bits, where 040000 marks a directory. A
// Unix mode still counts on an MS-DOS host, but bit 0x10 from a Unix host does not.
TEST(ZipListing, FolderMarkedByItsAttributes) {
    const FolderMarkCase cases[] = {
        {"ms-dos folder", 0x0014, 0x10, true},
        {"ntfs folder", 0x0A3F, 0x30, true},
        {"unix folder", 0x031E, 040755u << 16, true},
        {"unix mode on an ms-dos host", 0x003F, (040755u << 16) | 0x8010, true},
        {"ms-dos bit from a unix host", 0x031E, 0x10, false},
        {"ms-dos file", 0x0014, 0x20, false},
        {"unix file", 0x031E, 0100644u << 16, false},
    };
    TempDir dir;
    ZipBuilder b;
    for (const auto& c : cases) {
        // The names have no trailing slash, so only the two attribute fields can decide.
        b.add({.name = c.name, .version_made_by = c.version_made_by, .external_attributes = c.external_attributes});
    }
    auto entries = parse_central_directory(write_zip(dir, b));
    ASSERT_TRUE(entries) << entries.error().describe();
    for (std::size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(entries->entries[i].is_dir, cases[i].is_dir) << cases[i].name;
}

// One placement of Unicode path extra fields in the central and local headers, with the name both
// the listing and the integrity test must report.
struct UnicodeNameCase {
    const char* what;
    std::string central_extra;
    std::string local_extra;
    std::string name;
};

// 0x7075 is the Info-ZIP Unicode path field: a version, the CRC-32 of the raw name and a UTF-8
// name. Version 2, a CRC-32 of another name, invalid or empty UTF-8, or a field too short for its
// content all leave the raw name read as code page 437.
TEST(ZipListing, UnicodePathFieldNamesTheEntry) {
    const std::string raw = "File 2 - \xF6.txt";  // windows-1252
    const std::string decoded = "File 2 - \xC3\xB7.txt";  // 0xF6 read as code page 437
    const std::string utf8 = "File 2 - \xC3\xB6.txt";
    const std::string field = test::unicode_path_extra(raw, utf8);
    std::string cut = field;
    cut.resize(cut.size() - 3);  // its size runs past the extra field
    // Declares three data bytes, too few for the version byte plus the four-byte CRC-32 the field
    // needs.
    std::string short_field;
    test::put_u16(short_field, 0x7075);
    test::put_u16(short_field, 3);
    short_field += std::string("\x01\x00\x00", 3);
    std::string long_field;  // pushes what follows past the first read of a local header
    test::put_u16(long_field, 0x6666);
    test::put_u16(long_field, 1500);
    long_field += std::string(1500, 'f');
    // When both headers carry a field, the central one decides. A local-only field is honoured
    // too, even behind 1500 bytes of another field. The decomposed spelling must come back as the
    // same composed utf8 name.
    const UnicodeNameCase cases[] = {
        {"central field", field, "", utf8},
        {"local field only", "", field, utf8},
        {"local field after a long one", "", long_field + field, utf8},
        {"central field before the local one", field, test::unicode_path_extra(raw, "other"), utf8},
        {"decomposed", test::unicode_path_extra(raw, "File 2 - o\xCC\x88.txt"), "", utf8},
        {"after another field", std::string("\x55\x54\x01\x00\x00", 5) + field, "", utf8},
        {"version 2", test::unicode_path_extra(raw, utf8, 2), "", decoded},
        {"CRC-32 of another name", test::unicode_path_extra("File 2.txt", utf8), "", decoded},
        {"invalid UTF-8", test::unicode_path_extra(raw, "File \xC3("), "", decoded},
        {"no name", test::unicode_path_extra(raw, ""), "", decoded},
        {"too short", short_field, "", decoded},
        {"cut short", cut, cut, decoded},
    };
    TempDir dir;
    ZipBuilder b;
    for (const auto& c : cases) {
        // Every entry has the same raw name, so only the extra fields make the cases differ.
        b.add({.name = raw, .data = "x", .central_extra = c.central_extra, .local_extra = c.local_extra});
    }
    const fs::path zip = write_zip(dir, b);
    auto entries = parse_central_directory(zip);
    ASSERT_TRUE(entries) << entries.error().describe();
    Progress progress{0};
    // test_zip_archive must name each entry exactly as the listing does.
    auto tested = test_zip_archive(zip, progress);
    ASSERT_TRUE(tested) << tested.error().describe();
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(entries->entries[i].name, cases[i].name) << cases[i].what;
        EXPECT_EQ(tested->entries[i].name, cases[i].name) << cases[i].what;
    }
}

// One damaged archive and the exact top-level message its parse failure must carry.
struct BrokenCase {
    const char* what;
    std::string bytes;
    std::string message;
};

// The edits below take the end record to be the file's last 22 bytes. Its disk number sits at byte
// 4 and its two 16-bit entry counts at bytes 8 and 10, so size - 18, size - 14 and size - 12 hit
// the disk number and the low bytes of both counts.
std::vector<BrokenCase> broken_cases() {
    std::vector<BrokenCase> cases;
    cases.push_back({"empty file", "", "ZIP 파일 파싱 실패"});
    cases.push_back({"no end record", std::string(100, 'x'), "ZIP 파일 파싱 실패"});
    ZipBuilder two;
    two.add({.name = "a", .data = "first"});
    two.add({.name = "b", .data = "second"});
    ZipBuilder aes;
    aes.add({.name = "a", .data = "x", .method = 99, .flags = 1, .central_extra = aes_extra(8, 5)});
    cases.push_back({"malformed AES field", aes.bytes(), "ZIP 파일 파싱 실패"});
    std::string truncated = two.bytes();
    // Removes the 10 bytes just before the end record, cutting the tail off the last central
    // record while the end record still gives the old directory size.
    truncated.erase(truncated.size() - 22 - 10, 10);
    cases.push_back({"central directory cut", truncated, "ZIP 파일 파싱 실패"});
    std::string many = two.bytes();
    // Both counts now read 255 for a directory holding two records.
    many[many.size() - 12] = '\xFF';
    many[many.size() - 14] = '\xFF';
    cases.push_back({"entry count beyond the directory", many, "ZIP 파일 파싱 실패"});
    std::string fewer = two.bytes();
    // Unlike the wrapped 70,000-entry count that WrappedEntryCountReadsEveryRecord accepts, a
    // count of 1 for two records is refused.
    fewer[fewer.size() - 12] = '\x01';
    fewer[fewer.size() - 14] = '\x01';
    cases.push_back({"entry count below the records", fewer, "ZIP 파일 파싱 실패"});
    std::string disks = two.bytes();
    // A nonzero disk number marks a multi-disk archive, which the listing refuses.
    disks[disks.size() - 18] = '\x01';
    cases.push_back({"several disks", disks, "ZIP 파일 파싱 실패"});
    return cases;
}

// Damage that leaves the central directory intact: the second local signature is overwritten, or
// the first local-header offset points far past the file.
std::vector<BrokenCase> damaged_local_headers() {
    ZipBuilder two;
    two.add({.name = "a", .data = "first"});
    // add returns the offset of the new local header, so the replace below overwrites its 4-byte
    // signature.
    const std::size_t second = two.add({.name = "b", .data = "second"});
    std::string overwritten = two.bytes();
    overwritten.replace(second, 4, "XXXX");
    std::string far = two.bytes();
    // Each central record here is 46 fixed bytes plus a one-byte name, 47 in all, so the pair
    // starts 22 + 94 bytes before the end.
    const std::size_t directory = far.size() - 22 - 2 * 47;
    // Byte 45 is the top byte of the 4-byte offset stored at bytes 42 to 45, so the offset becomes
    // at least 0x7F000000, over 2.1 billion.
    far[directory + 45] = '\x7F';  // local header offset of the first record
    return {{"second local header overwritten", overwritten, "Invalid local file header"},
            {"local header offset past the end", far, "i/o error: unexpected end of file"}};
}

// The listing reads the central directory only: damaged local headers show
// in the jobs that read the data.
TEST(ZipListing, DamagedLocalHeadersShowWhenTheDataIsRead) {
    // The listing must succeed with both entries. Extraction must fail with a description
    // containing the case's text, and the test must either fail or count at least one failed
    // entry.
    for (const auto& c : damaged_local_headers()) {
        TempDir dir;
        test::write_file(dir / "a.zip", c.bytes);
        auto entries = parse_central_directory(dir / "a.zip");
        ASSERT_TRUE(entries) << c.what << ": " << entries.error().describe();
        EXPECT_EQ(entries->entries.size(), 2u) << c.what;
        Progress progress{0};
        auto extracted = extract_archive(dir / "a.zip", dir / "out", progress);
        ASSERT_FALSE(extracted) << c.what;
        EXPECT_NE(extracted.error().describe().find(c.message), std::string::npos) << c.what << ": " << extracted.error().describe();
        auto tested = test_zip_archive(dir / "a.zip", progress);
        EXPECT_TRUE(!tested || tested->failed > 0) << c.what;
    }
}

// Compares message(), the top-level text, so every case, whatever went wrong inside, must end in
// the same message; describe() is only printed on failure.
TEST(ZipListing, DamagedArchivesFailCleanly) {
    for (const auto& c : broken_cases()) {
        TempDir dir;
        test::write_file(dir / "a.zip", c.bytes);
        auto entries = parse_central_directory(dir / "a.zip");
        ASSERT_FALSE(entries) << c.what;
        EXPECT_EQ(entries.error().message(), c.message) << c.what << ": " << entries.error().describe();
    }
}

// Old writers store the count of 70,000 entries as 70,000 mod 65,536 and
// write no ZIP64 record: every record is still listed, tested and extracted.
// Names of one length make every record 64 bytes, so the directory is read
// in slices that end exactly between two records, where no byte tells
// whether another follows.
TEST(ZipListing, WrappedEntryCountReadsEveryRecord) {
    // A 16-bit count holds at most 65,535, so 70,000 wraps to 70,000 - 65,536 = 4,464 while the
    // directory still holds all 70,000 records.
    constexpr std::size_t kEntries = 70000;
    struct Naming {
        const char* what;
        std::string (*name)(std::size_t);
    };
    const Naming namings[] = {
        {"names of any length", [](std::size_t i) { return "d" + std::to_string(i / 1000) + "/f" + std::to_string(i); }},
        {"records of 64 bytes",
         [](std::size_t i) {
             // For i below 100,000 this format always gives 18 characters (3 + 1 + 1 + 13), and 46
             // fixed bytes plus 18 make the 64-byte records. For example, i = 69,999 gives
             // d69/f0000000069999.
             char name[48];
             std::snprintf(name, sizeof name, "d%02zu/f%013zu", i / 1000, i);
             return std::string(name);
         }},
    };
    for (const Naming& naming : namings) {
        SCOPED_TRACE(naming.what);
        TempDir dir;
        ZipBuilder b;
        for (std::size_t i = 0; i < kEntries; ++i) b.add({.name = naming.name(i), .data = std::to_string(i)});
        const fs::path zip = write_zip(dir, b);
        // The last name proves the records beyond the wrapped count were read in order.
        const std::string last = naming.name(kEntries - 1);
        auto entries = parse_central_directory(zip);
        ASSERT_TRUE(entries) << entries.error().describe();
        ASSERT_EQ(entries->entries.size(), kEntries);
        EXPECT_EQ(entries->entries.back().name, last);
        Progress progress{0};
        auto tested = test_zip_archive(zip, progress);
        ASSERT_TRUE(tested) << tested.error().describe();
        EXPECT_EQ(tested->passed, kEntries);
        auto extracted = extract_archive(zip, dir / "out", progress);
        ASSERT_TRUE(extracted) << extracted.error().describe();
        std::size_t files = 0;
        // Only regular files are counted, since extraction also creates the d folders.
        for (const auto& item : fs::recursive_directory_iterator(dir / "out")) files += item.is_regular_file();
        EXPECT_EQ(files, kEntries);
        EXPECT_EQ(test::read_file(dir / "out" / last), std::to_string(kEntries - 1));
    }
}

// A missing path reports the system's own text for ENOENT, and a folder is refused by a message
// naming its path.
TEST(ZipListing, MissingFileIsTheSystemError) {
    auto entries = parse_central_directory("/nonexistent/a.zip");
    ASSERT_FALSE(entries);
    EXPECT_EQ(entries.error().message(), std::strerror(ENOENT));
    TempDir dir;
    auto folder = parse_central_directory(dir.path());
    ASSERT_FALSE(folder);
    EXPECT_EQ(folder.error().message(), "not a regular file: " + dir.path().string());
}

// -fz makes zip write ZIP64 records. The 4-byte STUB prefix shifts every byte without changing any
// recorded offset, yet the stubbed copy must list exactly like the plain one.
TEST(ZipListing, Zip64EndRecordWithAStubInFront) {
    if (!test::have_tool("zip")) GTEST_SKIP();
    TempDir dir;
    test::write_file(dir / "in/a.txt", "hello\n");
    test::write_file(dir / "in/b.txt", std::string(5000, 'b'));
    ASSERT_EQ(test::run({"sh", "-c", "zip -qr -fz z.zip in && { printf STUB; cat z.zip; } > s.zip"}, dir.path()).status, 0);
    auto plain = parse_central_directory(dir / "z.zip");
    auto stubbed = parse_central_directory(dir / "s.zip");
    ASSERT_TRUE(plain && stubbed) << (plain ? stubbed.error().describe() : plain.error().describe());
    // The in folder and its two files.
    ASSERT_EQ(plain->entries.size(), 3u);
    ASSERT_EQ(stubbed->entries.size(), plain->entries.size());
    for (std::size_t i = 0; i < plain->entries.size(); ++i) {
        EXPECT_EQ(stubbed->entries[i], plain->entries[i]) << i;
    }
    for (const auto& entry : stubbed->entries) {
        // Extracting every entry through the stubbed file checks that the data is found despite
        // the shift, down to the folder's 0 bytes.
        auto bytes = extract_entry_to_memory(dir / "s.zip", entry.index);
        ASSERT_TRUE(bytes) << bytes.error().describe();
        EXPECT_EQ(bytes->size(), *entry.size);
    }
}

// What `7zz l -slt` reports per path: size, packed size, CRC, method.
std::map<std::string, std::map<std::string, std::string>> seven_zip_listing(const fs::path& archive) {
    // -slt makes 7zz print each field of each item as a "key = value" line.
    const auto listing = test::run({"7zz", "l", "-slt", "-p", archive.native()});
    std::map<std::string, std::map<std::string, std::string>> out;
    // Starting at the dashed separator skips the archive-level lines above it; if no separator is
    // printed, find gives npos and substr throws std::out_of_range.
    std::istringstream lines(listing.output.substr(listing.output.find("----------")));
    std::string line, path;
    while (std::getline(lines, line)) {
        const auto eq = line.find(" = ");
        if (eq == std::string::npos) continue;
        const std::string key = line.substr(0, eq), value = line.substr(eq + 3);
        // Each Path line starts a new entry, and the keys after it fill that entry's map until the
        // next Path.
        if (key == "Path") path = value;
        out[path][key] = value;
    }
    return out;
}

// Matches by substring, so method text with other words around the name still maps to
// method_name's spelling; anything else passes through and must already match.
std::string method_of_7z(const std::string& method) {
    if (method.find("Deflate") != std::string::npos) return "Deflated";
    if (method.find("BZip2") != std::string::npos) return "Bzip2";
    if (method.find("Store") != std::string::npos) return "Stored";
    return method;
}

// One archiver command line and its label.
struct ToolCase {
    const char* what;
    std::vector<std::string> argv;  // run in the folder holding the inputs; writes out.zip
};

// Each case rebuilds the same three inputs and runs one writer. Every listed entry must then
// appear in 7zz's listing with the same size and packed size, and, for files, the same CRC-32 and
// method.
TEST(ZipListing, AgreesWithSevenZipOnToolMadeArchives) {
    if (!test::have_tool("7zz") || !test::have_tool("zip") || !test::have_tool("python3")) GTEST_SKIP();
    // One entry each for stored, deflate and bzip2, plus one with a non-ASCII name.
    const std::string python_names =
        "import zipfile\n"
        "z=zipfile.ZipFile('out.zip','w')\n"
        "z.writestr('stored.txt','s'*100, compress_type=zipfile.ZIP_STORED)\n"
        "z.writestr('deflated.txt','d'*1000, compress_type=zipfile.ZIP_DEFLATED)\n"
        "z.writestr('bzip2.txt','b'*1000, compress_type=zipfile.ZIP_BZIP2)\n"
        "z.writestr('\xED\x95\x9C\xEA\xB8\x80/\xC3\xA9t\xC3\xA9.txt','utf-8 flag set')\n"
        "z.close()\n";
    // The final case has zip write the archive to standard output, which the shell redirects into
    // out.zip.
    const ToolCase cases[] = {
        {"zip", {"zip", "-qr", "out.zip", "in"}},
        {"zip -e", {"zip", "-qr", "-e", "-P", "pw", "out.zip", "in"}},
        {"zip -fz", {"zip", "-qr", "-fz", "out.zip", "in"}},
        {"7zz deflate", {"7zz", "a", "-tzip", "-bd", "out.zip", "in"}},
        {"7zz bzip2", {"7zz", "a", "-tzip", "-mm=BZip2", "-bd", "out.zip", "in"}},
        {"7zz aes", {"7zz", "a", "-tzip", "-pPW", "-mem=AES256", "-bd", "out.zip", "in"}},
        {"python", {"python3", "-c", python_names}},
        {"zip streamed", {"sh", "-c", "zip -q - in/a.txt in/big.txt > out.zip"}},
    };
    for (const auto& c : cases) {
        TempDir dir;
        test::write_file(dir / "in/a.txt", "hello\n");
        std::string big;
        for (int i = 0; i < 20000; ++i) big += std::to_string(i * 7919) + "\n";
        test::write_file(dir / "in/big.txt", big);
        test::write_file(dir / "in/sub/deep.bin", std::string(3000, '\x01'));
        ASSERT_EQ(test::run(c.argv, dir.path()).status, 0) << c.what;
        auto entries = parse_central_directory(dir / "out.zip");
        ASSERT_TRUE(entries) << c.what << ": " << entries.error().describe();
        const auto expected = seven_zip_listing(dir / "out.zip");
        ASSERT_FALSE(entries->entries.empty()) << c.what;
        for (const auto& e : entries->entries) {
            std::string path(e.name);
            // 7zz lists folders without the trailing slash their ZIP names carry.
            if (path.ends_with('/')) path.pop_back();
            ASSERT_TRUE(expected.contains(path)) << c.what << ": " << path;
            const auto& fields = expected.at(path);
            EXPECT_EQ(std::to_string(*e.size), fields.at("Size")) << c.what << ": " << path;
            EXPECT_EQ(std::to_string(*e.compressed_size), fields.at("Packed Size")) << c.what << ": " << path;
            if (!e.is_dir) {
                char crc[9];
                // %08X gives the eight uppercase hex digits 7zz prints, and the ninth byte holds
                // the terminating NUL.
                std::snprintf(crc, sizeof crc, "%08X", *e.crc32);
                // AE-2 records no CRC-32 (0); the tool then shows none.
                if (!fields.at("CRC").empty()) {
                    EXPECT_EQ(crc, fields.at("CRC")) << c.what << ": " << path;
                }
                EXPECT_EQ(method_name(e.method), method_of_7z(fields.at("Method"))) << c.what << ": " << path;
            }
        }
    }
}

}  // namespace
}  // namespace korvan
