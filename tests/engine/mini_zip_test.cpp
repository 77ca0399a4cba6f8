/*
 * Builds one-entry ZIP images with zip::build_raw_mini_zip and checks them both at fixed byte
 * offsets and by parsing them back with the ZIP reader. Each image is a local header with name and
 * data, one central directory record, and an end record, with no extra fields, so its size is 98
 * bytes plus twice the name plus the data.
 */
#include <gtest/gtest.h>

#include "lib/zip/byte_reader.hpp"
#include "lib/zip/mini_zip.hpp"
#include "lib/zip/zip_reader.hpp"

namespace korvan::test {
namespace {

// Sizes traced: local header 30 + name 5 + data 100 puts the central record at 135; that record is
// 46 + 5 = 51 bytes, so the end record starts at 186 and its 22 bytes end the image at 208.
TEST(MiniZip, LayoutOfFiveByteNameAndHundredBytes) {
    const std::vector<std::uint8_t> data(100, 0x5A);
    const auto image = zip::build_raw_mini_zip("a.txt", data, 1000, 0x12345678, 8, 20);
    ASSERT_EQ(image.size(), 208u);
    EXPECT_EQ(zip::load_u32(image.data()), 0x04034b50u);
    EXPECT_EQ(zip::load_u32(image.data() + 135), 0x02014b50u);
    EXPECT_EQ(zip::load_u32(image.data() + 186), 0x06054b50u);
    EXPECT_EQ(zip::load_u32(image.data() + 186 + 12), 51u);   // directory size
    EXPECT_EQ(zip::load_u32(image.data() + 186 + 16), 135u);  // directory offset
    // Offsets 18 and 22 of the local header hold the compressed size (the data's length) and the
    // uncompressed size (the third argument).
    EXPECT_EQ(zip::load_u32(image.data() + 18), 100u);
    EXPECT_EQ(zip::load_u32(image.data() + 22), 1000u);
}

TEST(MiniZip, ReaderSeesOneEntryWithoutDate) {
    const std::string text = "compressed bytes stand here";
    const std::span<const std::uint8_t> data(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    for (const std::string name : {"file.bin", "사진.jpg"}) {
        const auto image = zip::build_raw_mini_zip(name, data, 77, 0xCAFEBABE, 93, 63);
        EXPECT_EQ(image.size(), 2 * name.size() + data.size() + 98);
        auto directory = zip::read_central_directory(image);
        ASSERT_TRUE(directory) << directory.error().describe();
        ASSERT_EQ(directory->records.size(), 1u);
        const auto& r = directory->records[0];
        EXPECT_EQ(std::string(r.name.begin(), r.name.end()), name);
        EXPECT_EQ(r.method(), 93);
        EXPECT_EQ(r.version_needed, 63);
        EXPECT_EQ(r.crc32, 0xCAFEBABEu);
        EXPECT_EQ(r.uncompressed_size, 77u);
        EXPECT_EQ(r.compressed_size, data.size());
        EXPECT_EQ(r.external_attributes, 0u);
        // The builder writes no usable date, so decoding the stored one yields nothing.
        EXPECT_FALSE(zip::decode_dos_datetime(r.dos_date, r.dos_time));
        EXPECT_EQ((r.flags & zip::kFlagUtf8) != 0, name != "file.bin");
        auto offset = zip::local_data_offset(image, r);
        ASSERT_TRUE(offset);
        // The data follows the 30-byte local header and the name directly, with no extra field
        // between.
        EXPECT_EQ(*offset, 30 + name.size());
    }
}

TEST(MiniZip, EmptyData) {
    const auto image = zip::build_raw_mini_zip("n", {}, 0, 0, 8, 20);
    EXPECT_EQ(image.size(), 100u);
    auto directory = zip::read_central_directory(image);
    ASSERT_TRUE(directory);
    EXPECT_EQ(directory->records[0].compressed_size, 0u);
    EXPECT_EQ(directory->records[0].uncompressed_size, 0u);
}

}  // namespace
}  // namespace korvan::test
