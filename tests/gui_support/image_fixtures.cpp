/*
 * Produces encoded image files in memory for tests, each returned as a byte string. Small PNG,
 * JPEG and BMP files go through stb_image_write from a gradient made by pixels. The large JPEG and
 * the half-and-half PNG are streamed a row at a time through libjpeg and libpng. WebP uses
 * libwebp's one-call encoders. GIF is assembled by hand with an LZW bit writer that emits only
 * clear codes, literal pixel codes and the end code.
 */
#include "gui_support/image_fixtures.hpp"

#include <png.h>
#include <stb_image_write.h>
#include <webp/encode.h>

#include <cstdio>
// jpeglib.h needs FILE and size_t declared first.
#include <jpeglib.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace korvan::test {
namespace {

std::vector<std::uint8_t> pixels(int width, int height, int channels, std::uint8_t alpha) {
    std::vector<std::uint8_t> out(std::size_t(width) * height * channels);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = &out[(std::size_t(y) * width + x) * channels];
            // Red runs from 0 to 255 across the row and blue down the column; with width 3, x = 0,
            // 1, 2 give 0, 127, 255. max(1, ...) keeps a one-pixel-wide or one-pixel-high image
            // from dividing by zero.
            p[0] = static_cast<std::uint8_t>(x * 255 / std::max(1, width - 1));
            p[1] = 128;
            p[2] = static_cast<std::uint8_t>(y * 255 / std::max(1, height - 1));
            if (channels == 4) p[3] = 255;
        }
    }
    // Only the top-left pixel gets the requested alpha.
    if (channels == 4) out[3] = alpha;
    return out;
}

// Callback for stb's *_to_func writers; it appends each chunk to the std::string passed as
// context.
void append(void* context, void* data, int size) {
    static_cast<std::string*>(context)->append(static_cast<const char*>(data), static_cast<std::size_t>(size));
}

// LZW codes packed least significant bit first.
class BitWriter {
public:
    void put(unsigned code, int bits) {
        for (int i = 0; i < bits; ++i) {
            // Bits go in least significant first: put(5, 3) sets the bits 1, 0, 1 at the next
            // three positions of the current byte.
            if ((code >> i) & 1u) current_ |= static_cast<std::uint8_t>(1u << used_);
            if (++used_ == 8) flush();
        }
    }
    std::string finish() {
        // A partial last byte is written with its unused high bits zero.
        if (used_ > 0) flush();
        return bytes_;
    }

private:
    void flush() {
        bytes_ += static_cast<char>(current_);
        current_ = 0;
        used_ = 0;
    }
    std::string bytes_;
    std::uint8_t current_ = 0;
    int used_ = 0;
};

void put_u16(std::string& out, int value) {
    out += static_cast<char>(value & 0xFF);
    out += static_cast<char>((value >> 8) & 0xFF);
}

}  // namespace

std::string png_bytes(int width, int height, std::uint8_t alpha) {
    std::string out;
    stbi_write_png_to_func(append, &out, width, height, 4, pixels(width, height, 4, alpha).data(), width * 4);
    return out;
}

std::string jpeg_bytes(int width, int height) {
    std::string out;
    stbi_write_jpg_to_func(append, &out, width, height, 3, pixels(width, height, 3, 255).data(), 90);
    return out;
}

std::string large_jpeg_bytes(int width, int height, bool progressive) {
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* encoded = nullptr;
    unsigned long size = 0;
    // libjpeg allocates the output buffer with malloc and sets `size`; the buffer is copied and
    // freed below.
    jpeg_mem_dest(&info, &encoded, &size);
    info.image_width = static_cast<JDIMENSION>(width);
    info.image_height = static_cast<JDIMENSION>(height);
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 88, TRUE);
    if (progressive) jpeg_simple_progression(&info);
    jpeg_start_compress(&info, TRUE);
    std::vector<std::uint8_t> row(std::size_t(width) * 3);
    // A fixed seed keeps the output identical between runs; grain is 0 to 7, taken from bits 16 to
    // 18 of the state.
    unsigned seed = 12345;
    while (info.next_scanline < info.image_height) {
        const int y = static_cast<int>(info.next_scanline);
        for (int x = 0; x < width; ++x) {
            seed = seed * 1103515245u + 12345u;
            const int grain = static_cast<int>((seed >> 16) & 7);
            // The 64-bit product avoids overflow on very wide images. The ramp tops out at 239, so
            // with grain the value is at most 246 and fits a byte.
            row[std::size_t(x) * 3] = static_cast<std::uint8_t>(std::int64_t(x) * 240 / width + grain);
            row[std::size_t(x) * 3 + 1] = static_cast<std::uint8_t>(std::int64_t(y) * 240 / height + grain);
            // Blue steps by 37 for each 256-pixel block along either axis, wrapping at 256.
            row[std::size_t(x) * 3 + 2] = static_cast<std::uint8_t>(((x / 256 + y / 256) * 37) & 255);
        }
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::string out(reinterpret_cast<const char*>(encoded), size);
    std::free(encoded);
    return out;
}

std::string halves_png_bytes(int width, int height, bool interlaced) {
    std::string out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(
        png, &out,
        [](png_structp p, png_bytep data, std::size_t size) {
            static_cast<std::string*>(png_get_io_ptr(p))->append(reinterpret_cast<const char*>(data), size);
        },
        nullptr);
    // The fastest compression level keeps very large test images quick to write.
    png_set_compression_level(png, 1);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 PNG_COLOR_TYPE_RGBA, interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    std::vector<std::uint8_t> row(std::size_t(width) * 4);
    for (int x = 0; x < width; ++x) {
        const bool red = x >= width / 2;
        const std::uint8_t px[4] = {std::uint8_t(red ? 255 : 0), std::uint8_t(red ? 0 : 255), 0, std::uint8_t(red ? 255 : 0)};
        std::copy(px, px + 4, &row[std::size_t(x) * 4]);
    }
    // Gives 7 passes for Adam7 and 1 otherwise; with interlace handling, libpng expects every full
    // row in each pass and picks out the pixels that pass needs.
    const int passes = png_set_interlace_handling(png);
    for (int pass = 0; pass < passes; ++pass) {
        for (int y = 0; y < height; ++y) png_write_row(png, row.data());
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

std::string bmp_bytes(int width, int height) {
    std::string out;
    stbi_write_bmp_to_func(append, &out, width, height, 3, pixels(width, height, 3, 255).data());
    return out;
}

namespace {

// libwebp owns the allocation of its output, so the bytes are copied before being released through
// WebPFree.
std::string taken(std::uint8_t* encoded, std::size_t size) {
    std::string out(reinterpret_cast<const char*>(encoded), size);
    WebPFree(encoded);
    return out;
}

}  // namespace

std::string webp_bytes(int width, int height) {
    std::uint8_t* encoded = nullptr;
    const std::size_t size = WebPEncodeLosslessRGBA(pixels(width, height, 4, 255).data(), width, height, width * 4, &encoded);
    return taken(encoded, size);
}

std::string lossy_webp_bytes(int width, int height) {
    std::uint8_t* encoded = nullptr;
    const std::size_t size = WebPEncodeRGB(pixels(width, height, 3, 255).data(), width, height, width * 3, 80, &encoded);
    return taken(encoded, size);
}

std::string gif_bytes(int width, int height) {
    std::string out = "GIF89a";
    put_u16(out, width);
    put_u16(out, height);
    out += std::string("\x80\x00\x00", 3);  // a global table of two colours
    out += std::string("\xFF\x00\x00\x00\x00\xFF", 6);
    // An image descriptor at 0,0 covering the whole screen, with no local colour table.
    out += ',';
    put_u16(out, 0);
    put_u16(out, 0);
    put_u16(out, width);
    put_u16(out, height);
    out += '\0';
    // Minimum code size 2: clear 4, end 5, codes of 3 bits. A clear after
    // every two pixels keeps the table from growing past 3 bits.
    out += '\x02';
    BitWriter bits;
    int in_run = 0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // A clear code opens each pair of pixels, so the table never grows past a 3-bit code.
            // Width 3, height 1 emits clear, 0, 1, clear, 0, end.
            if (in_run == 0) bits.put(4, 3);
            // Even columns take colour index 0 and odd columns index 1.
            bits.put(static_cast<unsigned>(x % 2), 3);
            in_run = (in_run + 1) % 2;
        }
    }
    bits.put(5, 3);
    const std::string data = bits.finish();
    // Data sub-blocks hold at most 255 bytes, each preceded by its length.
    for (std::size_t at = 0; at < data.size(); at += 255) {
        const std::string block = data.substr(at, 255);
        out += static_cast<char>(block.size());
        out += block;
    }
    // A zero-length block ends the image data, and ';' ends the file.
    out += '\0';
    out += ';';
    return out;
}

}  // namespace korvan::test
