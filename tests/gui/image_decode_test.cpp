/*
 * Tests decode_preview_image. It covers format detection from content, exact refusal texts, and
 * PNG chunks walked before decoding, including data larger than the header declares. It also
 * covers reduction to at most 2048 on the longer side, memory held while decoding large pictures,
 * alpha-weighted reduction, and cancellation through a ticket. Helpers forge sizes by patching
 * header fields and build PNGs with zlib. Peak memory is read from /proc/self.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>

#include <zlib.h>

#include <fstream>
#include <string>

#include "gui/preview/image_decode.hpp"
#include "gui_support/image_fixtures.hpp"

namespace korvan {
namespace {

// A view over the string's bytes without copying; the string must outlive the view.
std::span<const std::uint8_t> bytes(const std::string& data) {
    return {reinterpret_cast<const std::uint8_t*>(data.data()), data.size()};
}

// The two bytes of a big-endian field at `at`.
void put_be16(std::string& data, std::size_t at, std::uint16_t value) {
    // The high byte goes first, as in big-endian.
    data[at] = static_cast<char>(value >> 8);
    data[at + 1] = static_cast<char>(value & 0xFF);
}
void put_be32(std::string& data, std::size_t at, std::uint32_t value) {
    // For example, 100000 (0x000186A0) becomes the bytes 00 01 86 A0.
    put_be16(data, at, static_cast<std::uint16_t>(value >> 16));
    put_be16(data, at + 2, static_cast<std::uint16_t>(value & 0xFFFF));
}
void put_le32(std::string& data, std::size_t at, std::uint32_t value) {
    // The low byte goes first, as BMP headers store it.
    for (int i = 0; i < 4; ++i) data[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

// A real small JPEG whose frame header claims another size.
std::string jpeg_claiming(std::uint16_t width, std::uint16_t height) {
    // Needs a baseline frame marker FF C0 to be present. The frame header then holds the height at
    // +5 and the width at +7, after the length and precision fields.
    std::string data = test::jpeg_bytes(16, 16);
    const auto sof = data.find("\xFF\xC0");
    put_be16(data, sof + 5, height);
    put_be16(data, sof + 7, width);
    return data;
}

TEST(ImageDecode, FormatComesFromTheContent) {
    const struct {
        const char* format;
        std::string data;
        std::uint32_t width, height;
    } cases[] = {
        {"png", test::png_bytes(5, 3, 77), 5, 3},
        {"jpeg", test::jpeg_bytes(7, 4), 7, 4},
        {"gif", test::gif_bytes(6, 2), 6, 2},
        {"webp", test::webp_bytes(9, 5), 9, 5},
        {"bmp", test::bmp_bytes(4, 4), 4, 4},
    };
    for (const auto& c : cases) {
        auto image = decode_preview_image(bytes(c.data));
        ASSERT_TRUE(image) << c.format << ": " << image.error();
        EXPECT_EQ(image->width, c.width) << c.format;
        EXPECT_EQ(image->height, c.height) << c.format;
        ASSERT_EQ(image->pixels.size(), std::size_t(c.width) * c.height * 4) << c.format;
    }
    auto png = decode_preview_image(bytes(cases[0].data));
    // The 77 passed to png_bytes returns unchanged as the first pixel's alpha, so no
    // premultiplication happened.
    EXPECT_EQ(png->pixels[3], 77) << "straight alpha kept";
    // Pixel (x 4, y 2) sits at index (2*5+4)*4 in the 5-wide image.
    EXPECT_EQ(png->pixels[(2 * 5 + 4) * 4 + 0], 255) << "rows top to bottom: bottom-right is full red";
    EXPECT_EQ(png->pixels[(2 * 5 + 4) * 4 + 2], 255);
    auto gif = decode_preview_image(bytes(cases[2].data));
    EXPECT_EQ(gif->pixels[0], 255) << "first column red";
    // Byte 6 is the blue channel of the second pixel.
    EXPECT_EQ(gif->pixels[4 + 2], 255) << "second column blue";
}

TEST(ImageDecode, RefusalsAndTheirTexts) {
    std::string huge_png = test::png_bytes(4, 4);
    // IHDR width sits at offset 16, after the 8-byte signature and the chunk's length and type;
    // height follows at 20.
    put_be32(huge_png, 16, 100'000);  // IHDR width
    put_be32(huge_png, 20, 100'000);
    std::string huge_bmp = test::bmp_bytes(4, 4);
    // BMP width and height sit at 18 and 22, after the 14-byte file header and the info header's
    // size field.
    put_le32(huge_bmp, 18, 16'000);
    put_le32(huge_bmp, 22, 16'000);
    // Each input is paired with its exact error text. The last input, 50 MiB plus one byte, is
    // refused by size alone with its own message.
    const std::pair<std::string, std::string> cases[] = {
        {std::string("II*\0\x08\0\0\0", 8) + std::string(64, '\0'), "Image decode failed: unsupported image format"},
        {std::string("\0\0\1\0\1\0", 6) + std::string(64, '\0'), "Image decode failed: unsupported image format"},
        {"plain text", "Image decode failed: unsupported image format"},
        {huge_png, "Image decode failed: the image is too large (100000x100000 pixels)"},
        {jpeg_claiming(60'000, 60'000), "Image decode failed: the image is too large (60000x60000 pixels)"},
        {huge_bmp, "Image decode failed: the image is too large (16000x16000 pixels)"},
        {std::string((50u << 20) + 1, '\0'), "File too large for preview (>50MB)"},
    };
    for (const auto& [data, message] : cases) {
        auto image = decode_preview_image(bytes(data));
        ASSERT_FALSE(image) << message;
        EXPECT_EQ(image.error(), message);
    }
    // Only the prefix of this message is fixed; the rest depends on where the cut lands.
    auto damaged = decode_preview_image(bytes(test::png_bytes(8, 8).substr(0, 40)));
    ASSERT_FALSE(damaged);
    EXPECT_TRUE(damaged.error().starts_with("Image decode failed: ")) << damaged.error();
}

TEST(ImageDecode, PngChunksAreWalkedBeforeTheDecoder) {
    // An IDAT whose length claims about 2 GB of a 47-byte file: the decoder
    // would reserve that much before finding the bytes missing.
    const std::uint8_t overrun[] = {
        0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48, 0x44, 0x52,
        0x00, 0x00, 0x00, 0x40, 0x00, 0x00, 0x00, 0x30, 0x08, 0x06, 0x00, 0x00, 0x00, 0x00, 0x4B, 0x1F,
        0x00, 0x7C, 0xA1, 0x00, 0xBA, 0x49, 0x44, 0x41, 0x54, 0x78, 0x5E, 0x63, 0x64, 0x68, 0x60};
    // A CgBI chunk before IHDR, which the decoder accepts: the size is still IHDR's.
    std::string cgbi = test::png_bytes(4, 4);
    // The sizes are patched before the insertion. Inserting 16 bytes at offset 8 pushes IHDR back,
    // and the offsets 16 and 20 would then be wrong.
    put_be32(cgbi, 16, 100'000);
    put_be32(cgbi, 20, 100'000);
    cgbi.insert(8, std::string("\0\0\0\4CgBI\x50\0\x20\x02\0\0\0\0", 16));
    const std::pair<std::string, std::string> cases[] = {
        {std::string(reinterpret_cast<const char*>(overrun), sizeof overrun),
         "Image decode failed: a PNG chunk runs past the end of the file"},
        {cgbi, "Image decode failed: the image is too large (100000x100000 pixels)"},
        {test::png_bytes(4, 4).substr(0, 8), "Image decode failed: the image header is cut short"},
    };
    for (const auto& [data, message] : cases) {
        auto image = decode_preview_image(bytes(data));
        ASSERT_FALSE(image) << message;
        EXPECT_EQ(image.error(), message);
    }
}

// A PNG of `width` x `height` RGBA pixels whose image data is `raw` deflated.
std::string png_holding(std::uint32_t width, std::uint32_t height, const std::string& raw) {
    // compressBound gives the worst-case output size; the resize below trims to what compress2
    // actually wrote.
    uLongf packed_size = compressBound(raw.size());
    std::string packed(packed_size, '\0');
    compress2(reinterpret_cast<Bytef*>(packed.data()), &packed_size, reinterpret_cast<const Bytef*>(raw.data()),
              raw.size(), 9);
    packed.resize(packed_size);
    std::string png("\x89PNG\r\n\x1A\n", 8);
    // Each chunk has a length covering the body only, then type and body, then a CRC over type and
    // body.
    const auto chunk = [&png](std::string_view type, std::string body) {
        std::string length(4, '\0');
        put_be32(length, 0, static_cast<std::uint32_t>(body.size()));
        std::string crc(4, '\0');
        const std::string typed = std::string(type) + body;
        put_be32(crc, 0, crc32(0, reinterpret_cast<const Bytef*>(typed.data()), typed.size()));
        png += length + typed + crc;
    };
    std::string header(13, '\0');
    put_be32(header, 0, width);
    put_be32(header, 4, height);
    header[8] = 8;  // bits per sample
    header[9] = 6;  // RGBA
    chunk("IHDR", header);
    chunk("IDAT", packed);
    // IEND has an empty body; its CRC covers only the type.
    chunk("IEND", "");
    return png;
}

TEST(ImageDecode, PngDataBeyondItsHeaderIsRefusedBeforeTheDecoderGrowsForIt) {
    // 2 x 2 pixels: two rows of a filter byte and 8 bytes.
    std::string rows;
    // Filter type 0 means no filtering. 8 bytes per row is two RGBA pixels.
    for (int row = 0; row < 2; ++row) rows += std::string(1, '\0') + std::string(8, '\x7F');
    auto fitting = decode_preview_image(bytes(png_holding(2, 2, rows)));
    ASSERT_TRUE(fitting) << fitting.error();
    EXPECT_EQ(fitting->pixels[0], 0x7F);
    // 64 MiB of zeros in some 64 KiB of file, behind a header of one pixel.
    const std::string bomb = png_holding(1, 1, std::string(std::size_t(64) << 20, '\0'));
    // Confirms the bomb really is small on disk.
    ASSERT_LT(bomb.size(), std::size_t(100) << 10);
    auto refused = decode_preview_image(bytes(bomb));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "Image decode failed: the PNG's image data is larger than its header declares");
}

TEST(ImageDecode, LargeImagesAreReducedToFit) {
    const struct {
        std::uint32_t width, height, want_width, want_height;
    } sizes[] = {{4000, 1000, 2048, 512}, {1000, 3000, 683, 2048}, {2048, 2048, 2048, 2048},
                 {100, 50, 100, 50},      {9000, 1, 2048, 1}};
    for (const auto& s : sizes) {
        EXPECT_EQ(preview_image_size(s.width, s.height), std::pair(s.want_width, s.want_height))
            << s.width << "x" << s.height;
    }
    for (const std::string& data : {test::png_bytes(4000, 1000), test::jpeg_bytes(4000, 1000)}) {
        auto image = decode_preview_image(bytes(data));
        ASSERT_TRUE(image) << image.error();
        EXPECT_EQ(image->width, 2048u);
        EXPECT_EQ(image->height, 512u);
        EXPECT_EQ(image->pixels.size(), 2048u * 512 * 4);
        // Index of the bottom-right pixel's red channel; the tolerance allows for filtering.
        EXPECT_NEAR(image->pixels[(511 * 2048 + 2047) * 4], 255, 6) << "the far corner keeps its colour";
    }
}

// A field of /proc/self/status in bytes ("VmRSS", "VmHWM").
std::uint64_t status_bytes(const std::string& field) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with(field + ":")) return std::stoull(line.substr(field.size() + 1)) * 1024;
    }
    return 0;
}

// The most memory `work` added to the process at any moment: the kernel's
// peak is reset to what is resident now, and read afterwards.
template <typename Work>
std::uint64_t peak_added(Work work) {
    std::ofstream("/proc/self/clear_refs") << "5";
    const std::uint64_t before = status_bytes("VmRSS");
    work();
    return status_bytes("VmHWM") - before;
}

TEST(ImageDecode, PhotographsPastTheWholeLimitDecodeScaledWithinIt) {
    // 108 megapixels: held whole it would take 432 MB, past the limit.
    const std::string photo = test::large_jpeg_bytes(12'000, 9'000);
    SlotResult<RgbaImage> image;
    const std::uint64_t added = peak_added([&] { image = decode_preview_image(bytes(photo)); });
    ASSERT_TRUE(image) << image.error();
    EXPECT_EQ(image->width, 2048u);
    // 12000 by 9000 reduces to 2048 by 2048*9000/12000, which is 1536.
    EXPECT_EQ(image->height, 1536u);
    // The bound is a quarter of the whole-picture size: 432,000,000 / 4 = 108,000,000 bytes.
    EXPECT_LT(added, 12'000u * 9'000 * 4 / 4) << "decoded at a quarter of each side, not whole: " << added;
    EXPECT_NEAR(image->pixels[(1535 * 2048 + 2047) * 4 + 1], 248, 12) << "the far corner keeps its colour";

    // A progressive picture keeps its coefficients for every pixel: within
    // the limit on what is held it decodes, past it it is refused.
    const ImageLimits small{.max_pixels = 5'000'000};
    const struct {
        bool progressive;
        const char* error;  // none: decoded
    } cases[] = {{false, nullptr}, {true, "Image decode failed: the image is too large (4000x3000 pixels)"}};
    for (const auto& c : cases) {
        auto decoded = decode_preview_image(bytes(test::large_jpeg_bytes(4000, 3000, c.progressive)), {}, small);
        if (c.error == nullptr) {
            ASSERT_TRUE(decoded) << decoded.error();
            EXPECT_EQ(decoded->width, 2048u);
        } else {
            ASSERT_FALSE(decoded);
            EXPECT_EQ(decoded.error(), c.error);
        }
    }
}

TEST(ImageDecode, LossyWebPPastTheWholeLimitDecodesScaled) {
    // Limits below the pictures' 6 megapixels: lossy data is reduced while it
    // decodes, lossless data would be held whole.
    const ImageLimits small{.max_pixels = 4'000'000};
    auto lossy = decode_preview_image(bytes(test::lossy_webp_bytes(3000, 2000)), {}, small);
    ASSERT_TRUE(lossy) << lossy.error();
    EXPECT_EQ(lossy->width, 2048u);
    EXPECT_EQ(lossy->height, 1365u);
    EXPECT_NEAR(lossy->pixels[(1364 * 2048 + 2047) * 4], 255, 8) << "the far corner keeps its colour";
    // The first pixel stays fully opaque.
    EXPECT_EQ(lossy->pixels[3], 255);
    auto lossless = decode_preview_image(bytes(test::webp_bytes(3000, 2000)), {}, small);
    ASSERT_FALSE(lossless);
    EXPECT_EQ(lossless.error(), "Image decode failed: the image is too large (3000x2000 pixels)");
}

TEST(ImageDecode, PngPastTheWholeLimitIsReadRowByRow) {
    // Limits below the pictures' 6 megapixels: rows go into the reduction as
    // they are read; an interlaced picture would be held whole.
    const ImageLimits small{.max_pixels = 4'000'000};
    auto rows = decode_preview_image(bytes(test::halves_png_bytes(3000, 2000, false)), {}, small);
    ASSERT_TRUE(rows) << rows.error();
    ASSERT_EQ(rows->width, 2048u);
    ASSERT_EQ(rows->height, 1365u);
    // Column 1023 of 2048 lies at the horizontal middle of the reduced picture.
    const std::uint8_t* middle = &rows->pixels[(700 * 2048 + 1023) * 4];  // where the halves meet
    EXPECT_EQ(middle[0], 255) << "the transparent half lends no colour";
    EXPECT_EQ(middle[1], 0);
    EXPECT_GT(middle[3], 0);
    EXPECT_LT(middle[3], 255);
    // The bottom-right pixel is fully opaque and the first pixel fully transparent: the two halves
    // differ in alpha.
    EXPECT_EQ(rows->pixels[(1364 * 2048 + 2047) * 4 + 3], 255);
    EXPECT_EQ(rows->pixels[3], 0);
    auto interlaced = decode_preview_image(bytes(test::halves_png_bytes(3000, 2000, true)), {}, small);
    ASSERT_FALSE(interlaced);
    EXPECT_EQ(interlaced.error(), "Image decode failed: the image is too large (3000x2000 pixels)");
}

TEST(ImageDecode, ReductionWeighsColourByAlpha) {
    // Alternates opaque red and transparent green pixel by pixel, so every reduced pixel mixes
    // both.
    RgbaImage stripes{{}, 40, 30};
    for (std::uint32_t i = 0; i < stripes.width * stripes.height; ++i) {
        const bool red = i % 2 == 0;  // opaque red beside fully transparent green
        const std::uint8_t px[4] = {std::uint8_t(red ? 255 : 0), std::uint8_t(red ? 0 : 255), 0, std::uint8_t(red ? 255 : 0)};
        stripes.pixels.insert(stripes.pixels.end(), px, px + 4);
    }
    // 13 by 7 does not divide 40 by 30, so the source boxes straddle pixel edges.
    const RgbaImage out = *reduce_image(stripes, 13, 7);
    ASSERT_EQ(out.pixels.size(), 13u * 7 * 4);
    for (std::size_t i = 0; i < out.pixels.size(); i += 4) {
        EXPECT_EQ(out.pixels[i], 255) << "transparent pixels lend no colour";
        EXPECT_EQ(out.pixels[i + 1], 0);
        // Half the coverage is opaque, so alpha lands near 128.
        EXPECT_NEAR(out.pixels[i + 3], 128, 30);
    }
}

TEST(ImageDecode, SupersededWorkStopsWithoutAnImage) {
    // Holds the newest ticket number, 2. A decode carrying 1 is stale and stops without an image;
    // one carrying 2 completes.
    auto newest = std::make_shared<std::atomic<std::uint64_t>>(2);
    auto stale = decode_preview_image(bytes(test::jpeg_bytes(3000, 2000)), PreviewTicket(newest, 1));
    EXPECT_FALSE(stale);
    auto current = decode_preview_image(bytes(test::jpeg_bytes(30, 20)), PreviewTicket(newest, 2));
    EXPECT_TRUE(current);
}

}  // namespace
}  // namespace korvan
