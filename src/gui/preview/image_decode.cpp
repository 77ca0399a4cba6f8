#include "gui/preview/image_decode.hpp"

#include <png.h>
#include <stb_image.h>
#include <webp/decode.h>
#include <zlib.h>

#include <csetjmp>
#include <cstdio>
// jpeglib.h needs FILE and size_t declared first.
#include <jpeglib.h>
#include <jerror.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvan {
namespace {

enum class ImageFormat { Png, Jpeg, Gif, WebP, Bmp, Unknown };

using Bytes = std::span<const std::uint8_t>;

bool starts_with(Bytes data, std::string_view magic, std::size_t at = 0) {
    return data.size() >= at + magic.size() && std::memcmp(data.data() + at, magic.data(), magic.size()) == 0;
}

ImageFormat sniff(Bytes data) {
    if (starts_with(data, "\x89PNG\r\n\x1A\n")) return ImageFormat::Png;
    if (starts_with(data, "\xFF\xD8\xFF")) return ImageFormat::Jpeg;
    if (starts_with(data, "GIF87a") || starts_with(data, "GIF89a")) return ImageFormat::Gif;
    if (starts_with(data, "RIFF") && starts_with(data, "WEBP", 8)) return ImageFormat::WebP;
    if (starts_with(data, "BM")) return ImageFormat::Bmp;
    return ImageFormat::Unknown;
}

std::unexpected<std::string> decode_failure(std::string_view reason) {
    return std::unexpected("Image decode failed: " + std::string(reason));
}

std::unexpected<std::string> superseded() { return std::unexpected(std::string(kSupersededPreview)); }

bool exceeds(std::uint64_t width, std::uint64_t height, std::uint64_t max_side, std::uint64_t max_pixels) {
    return width > max_side || height > max_side || width * height > max_pixels;
}

std::string too_large(std::uint64_t width, std::uint64_t height) {
    return "the image is too large (" + std::to_string(width) + "x" + std::to_string(height) + " pixels)";
}

// The header's size, refused before any pixel is allocated when it is too
// large to hold: for a decoder that holds the picture whole.
std::optional<std::string> size_refusal(std::uint64_t width, std::uint64_t height, const ImageLimits& limits) {
    if (width == 0 || height == 0) return "the image has no pixels";
    if (exceeds(width, height, limits.max_side, limits.max_pixels)) return too_large(width, height);
    return std::nullopt;
}

// The same for a decoder that reduces the picture while it decodes.
std::optional<std::string> reduced_size_refusal(std::uint64_t width, std::uint64_t height, const ImageLimits& limits) {
    if (width == 0 || height == 0) return "the image has no pixels";
    if (exceeds(width, height, limits.max_reduced_side, limits.max_reduced_pixels)) return too_large(width, height);
    return std::nullopt;
}

// ---- JPEG: libjpeg-turbo, decoded at the smallest DCT scale that still
// covers the preview size, so a photo is never expanded in full.

struct JpegErrors {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

[[noreturn]] void jpeg_fail(j_common_ptr info) {
    auto* errors = reinterpret_cast<JpegErrors*>(info->err);
    (*info->err->format_message)(info, errors->message);
    std::longjmp(errors->jump, 1);
}

void jpeg_quiet(j_common_ptr) {}

unsigned jpeg_scale_eighths(std::uint32_t width, std::uint32_t height) {
    const auto [want_w, want_h] = preview_image_size(width, height);
    for (unsigned m = 1; m < 8; ++m) {
        const std::uint64_t w = (std::uint64_t(width) * m + 7) / 8;
        const std::uint64_t h = (std::uint64_t(height) * m + 7) / 8;
        if (w >= want_w && h >= want_h) return m;
    }
    return 8;
}

// Adobe writes CMYK inverted; others plainly.
void cmyk_to_rgba(std::span<std::uint8_t> pixels, bool inverted) {
    for (std::size_t i = 0; i + 3 < pixels.size(); i += 4) {
        int c = pixels[i], m = pixels[i + 1], y = pixels[i + 2], k = pixels[i + 3];
        if (!inverted) c = 255 - c, m = 255 - m, y = 255 - y, k = 255 - k;
        pixels[i] = static_cast<std::uint8_t>(c * k / 255);
        pixels[i + 1] = static_cast<std::uint8_t>(m * k / 255);
        pixels[i + 2] = static_cast<std::uint8_t>(y * k / 255);
        pixels[i + 3] = 255;
    }
}

// Nothing with a destructor is made between setjmp and the library calls that
// may jump back; what they fill exists before and is cleaned up normally after.
// A picture larger than the preview goes from the decoder's rows straight
// into the reduction, so only its rows, never the scaled picture, are held.
SlotResult<RgbaImage> decode_jpeg(Bytes data, const PreviewTicket& ticket, const ImageLimits& limits) {
    RgbaImage image;
    std::optional<RowReducer> reducer;
    std::vector<std::uint8_t> band;
    jpeg_decompress_struct info{};
    JpegErrors errors{};
    info.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = jpeg_fail;
    errors.manager.output_message = jpeg_quiet;
    if (setjmp(errors.jump)) {
        // Past the memory cap the library asks for a backing store it has not.
        const bool over_cap = errors.manager.msg_code == JERR_NO_BACKING_STORE;
        jpeg_destroy_decompress(&info);
        return decode_failure(over_cap ? too_large(info.image_width, info.image_height) : errors.message);
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, data.data(), static_cast<unsigned long>(data.size()));
    jpeg_read_header(&info, TRUE);
    if (auto refusal = reduced_size_refusal(info.image_width, info.image_height, limits)) {
        jpeg_destroy_decompress(&info);
        return decode_failure(*refusal);
    }
    const bool cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
    info.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_RGBA;
    info.scale_num = jpeg_scale_eighths(info.image_width, info.image_height);
    info.scale_denom = 8;
    jpeg_calc_output_dimensions(&info);
    // What the library keeps beside the rows is capped: a progressive
    // picture's coefficients cover every pixel, so a huge one is refused.
    if (exceeds(info.output_width, info.output_height, limits.max_side, limits.max_pixels)) {
        jpeg_destroy_decompress(&info);
        return decode_failure(too_large(info.image_width, info.image_height));
    }
    info.mem->max_memory_to_use = static_cast<long>(limits.max_pixels * 4);
    jpeg_start_decompress(&info);
    const auto [width, height] = preview_image_size(info.image_width, info.image_height);
    const bool direct = width == info.output_width && height == info.output_height;
    const std::size_t stride = std::size_t(info.output_width) * 4;
    constexpr JDIMENSION kBandRows = 16;
    if (direct) {
        image.width = width;
        image.height = height;
        image.pixels.resize(stride * height);
    } else {
        reducer.emplace(info.output_width, info.output_height, width, height, false);
        band.resize(stride * kBandRows);
    }
    while (info.output_scanline < info.output_height) {
        if (ticket.superseded()) {
            jpeg_destroy_decompress(&info);
            return superseded();
        }
        std::uint8_t* at = direct ? image.pixels.data() + info.output_scanline * stride : band.data();
        JSAMPROW rows[kBandRows];
        const JDIMENSION count = std::min(kBandRows, info.output_height - info.output_scanline);
        for (JDIMENSION r = 0; r < count; ++r) rows[r] = at + r * stride;
        const JDIMENSION got = jpeg_read_scanlines(&info, rows, count);
        if (cmyk) cmyk_to_rgba({at, got * stride}, info.saw_Adobe_marker);
        for (JDIMENSION r = 0; reducer && r < got; ++r) reducer->add_row(at + r * stride);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return direct ? std::move(image) : reducer->take();
}

// ---- PNG, GIF and BMP: stb_image, after their headers' sizes are checked.

std::uint32_t be32(Bytes d, std::size_t at) {
    return std::uint32_t(d[at]) << 24 | std::uint32_t(d[at + 1]) << 16 | std::uint32_t(d[at + 2]) << 8 | d[at + 3];
}
std::uint32_t le16(Bytes d, std::size_t at) { return std::uint32_t(d[at]) | std::uint32_t(d[at + 1]) << 8; }
std::uint32_t le32(Bytes d, std::size_t at) { return le16(d, at) | le16(d, at + 2) << 16; }

struct Extent {
    std::uint64_t width = 0, height = 0;
};

constexpr const char* kHeaderCutShort = "the image header is cut short";

constexpr std::uint32_t chunk_type(const char (&name)[5]) {
    return std::uint32_t(std::uint8_t(name[0])) << 24 | std::uint32_t(std::uint8_t(name[1])) << 16 |
           std::uint32_t(std::uint8_t(name[2])) << 8 | std::uint8_t(name[3]);
}

// What the decoder will be given of a PNG. Every chunk up to IEND must lie
// within the data: stb_image reserves what an IDAT's length claims, up to
// 4 GiB, before it finds the bytes missing.
struct PngLayout {
    std::optional<Extent> extent;
    std::uint8_t bit_depth = 0, colour_type = 0;
    bool interlaced = false;
    bool raw_deflate = false;  // after a CgBI chunk the image data has no zlib header
    std::vector<Bytes> image_data;
};

SlotResult<PngLayout> png_layout(Bytes d) {
    PngLayout layout;
    for (std::size_t at = 8; d.size() - at >= 8;) {
        const std::uint32_t length = be32(d, at);
        const std::uint32_t type = be32(d, at + 4);
        if (type == chunk_type("IEND")) break;  // the decoder reads nothing past its header
        if (length > d.size() - at - 8) return std::unexpected("a PNG chunk runs past the end of the file");
        const Bytes body = d.subspan(at + 8, length);
        if (type == chunk_type("IHDR") && !layout.extent && length >= 10) {
            layout.extent = Extent{be32(d, at + 8), be32(d, at + 12)};
            layout.bit_depth = body[8];
            layout.colour_type = body[9];
            layout.interlaced = length >= 13 && body[12] != 0;
        }
        if (type == chunk_type("CgBI")) layout.raw_deflate = true;
        if (type == chunk_type("IDAT")) layout.image_data.push_back(body);
        if (d.size() - at - 8 - length < 4) break;  // the chunk's CRC is cut off
        at += 12 + std::size_t(length);
    }
    if (!layout.extent) return std::unexpected(kHeaderCutShort);
    return layout;
}

// The most image data a PNG of this header can hold: one filter byte and the
// packed pixels per row, with room for the seven interlace passes' own filter
// bytes and rounding.
std::uint64_t png_data_bound(const PngLayout& layout) {
    static constexpr std::uint8_t kSamples[] = {1, 0, 3, 1, 2, 0, 4};
    const std::uint64_t samples = layout.colour_type < 7 ? kSamples[layout.colour_type] : 4;
    const std::uint64_t bits = std::max<std::uint64_t>(samples, 1) * std::max<std::uint8_t>(layout.bit_depth, 8);
    const auto [width, height] = *layout.extent;
    return height * (1 + (width * bits + 7) / 8) + 14 * (height + 1);
}

// Whether the image data inflates to no more than its header allows; the
// decoder grows its buffer to whatever the data inflates to, so a small file
// of highly compressed data could otherwise take gigabytes.
bool png_data_fits(const PngLayout& layout) {
    z_stream stream{};
    if (inflateInit2(&stream, layout.raw_deflate ? -MAX_WBITS : MAX_WBITS) != Z_OK) return false;
    const std::uint64_t bound = png_data_bound(layout);
    std::uint64_t produced = 0;
    std::array<Bytef, 64 * 1024> scratch;
    int status = Z_OK;
    for (std::size_t i = 0; i < layout.image_data.size() && status == Z_OK && produced <= bound; ++i) {
        stream.next_in = const_cast<Bytef*>(layout.image_data[i].data());
        stream.avail_in = static_cast<uInt>(layout.image_data[i].size());
        while (stream.avail_in > 0 && status == Z_OK && produced <= bound) {
            stream.next_out = scratch.data();
            stream.avail_out = scratch.size();
            status = inflate(&stream, Z_NO_FLUSH);
            produced += scratch.size() - stream.avail_out;
        }
    }
    inflateEnd(&stream);
    return produced <= bound;
}

// The chunks are walked once: the declared size first, then whether the image
// data stays within what that size allows.
std::optional<std::string> png_refusal(Bytes d, const ImageLimits& limits) {
    auto layout = png_layout(d);
    if (!layout) return std::move(layout.error());
    if (auto refusal = size_refusal(layout->extent->width, layout->extent->height, limits)) return refusal;
    if (!png_data_fits(*layout)) return "the PNG's image data is larger than its header declares";
    return std::nullopt;
}

// A PNG larger than the preview, not interlaced, goes through libpng a row at
// a time into the reduction, so it is never held whole. An interlaced one
// needs every pass before any row is whole: it is decoded whole by stb_image.

struct PngSource {
    Bytes data;
    std::size_t at = 0;
};

void png_read_from(png_structp png, png_bytep out, std::size_t count) {
    auto* source = static_cast<PngSource*>(png_get_io_ptr(png));
    if (count > source->data.size() - source->at) png_error(png, "the PNG data is cut short");
    std::memcpy(out, source->data.data() + source->at, count);
    source->at += count;
}

[[noreturn]] void png_fail(png_structp png, png_const_charp message) {
    *static_cast<std::string*>(png_get_error_ptr(png)) = message;
    png_longjmp(png, 1);
}

void png_quiet(png_structp, png_const_charp) {}

bool reads_png_by_rows(const PngLayout& layout) {
    const auto [width, height] = *layout.extent;
    if (layout.interlaced || layout.raw_deflate || width == 0 || height == 0) return false;
    const auto shown = preview_image_size(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height));
    return shown != std::pair(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height));
}

// As with JPEG, nothing with a destructor is made between setjmp and the
// calls that may jump back.
SlotResult<RgbaImage> decode_png_rows(Bytes data, const PreviewTicket& ticket, const ImageLimits& limits) {
    std::optional<RowReducer> reducer;
    std::vector<std::uint8_t> row;
    std::string message;
    PngSource source{data};
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &message, png_fail, png_quiet);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (info == nullptr || setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return decode_failure(message.empty() ? "the PNG decoder could not start" : message);
    }
    png_set_read_fn(png, &source, png_read_from);
    // Checksums are not checked, as stb_image does not check them either.
    png_set_crc_action(png, PNG_CRC_QUIET_USE, PNG_CRC_QUIET_USE);
    png_read_info(png, info);
    const std::uint32_t width = png_get_image_width(png, info), height = png_get_image_height(png, info);
    const auto [shown_width, shown_height] = preview_image_size(width, height);
    if (exceeds(shown_width, shown_height, limits.max_side, limits.max_pixels)) {
        png_destroy_read_struct(&png, &info, nullptr);
        return decode_failure(too_large(width, height));
    }
    const bool alpha = (png_get_color_type(png, info) & PNG_COLOR_MASK_ALPHA) || png_get_valid(png, info, PNG_INFO_tRNS);
    // Every kind of pixel to 8-bit RGBA, as stb_image gives it.
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
    png_read_update_info(png, info);
    reducer.emplace(width, height, shown_width, shown_height, alpha);
    row.resize(std::size_t(width) * 4);
    for (std::uint32_t y = 0; y < height; ++y) {
        if (y % 64 == 0 && ticket.superseded()) {
            png_destroy_read_struct(&png, &info, nullptr);
            return superseded();
        }
        png_read_row(png, row.data(), nullptr);
        reducer->add_row(row.data());
    }
    png_destroy_read_struct(&png, &info, nullptr);
    return reducer->take();
}

// The size a GIF's or BMP's header declares, before the decoder sees it.
SlotResult<Extent> declared_extent(ImageFormat format, Bytes d) {
    const auto cut_short = [] { return std::unexpected(kHeaderCutShort); };
    switch (format) {
        case ImageFormat::Gif:  // the logical screen
            if (d.size() < 10) return cut_short();
            return Extent{le16(d, 6), le16(d, 8)};
        case ImageFormat::Bmp: {  // an old core header holds 16-bit sizes; a negative height is top-down
            if (d.size() < 26) return cut_short();
            if (le32(d, 14) == 12) return Extent{le16(d, 18), le16(d, 20)};
            const auto height = static_cast<std::int32_t>(le32(d, 22));
            return Extent{static_cast<std::int32_t>(le32(d, 18)) < 0 ? 0 : le32(d, 18),
                          static_cast<std::uint64_t>(height < 0 ? -std::int64_t(height) : height)};
        }
        case ImageFormat::Png:
        case ImageFormat::Jpeg:
        case ImageFormat::WebP:
        case ImageFormat::Unknown: break;
    }
    return cut_short();
}

SlotResult<RgbaImage> decode_with_stb(ImageFormat format, Bytes data, const ImageLimits& limits) {
    if (format == ImageFormat::Png) {
        if (auto refusal = png_refusal(data, limits)) return decode_failure(*refusal);
    } else {
        const auto extent = declared_extent(format, data);
        if (!extent) return decode_failure(extent.error());
        if (auto refusal = size_refusal(extent->width, extent->height, limits)) return decode_failure(*refusal);
    }
    int width = 0, height = 0, channels = 0;
    std::unique_ptr<stbi_uc, void (*)(void*)> pixels(
        stbi_load_from_memory(data.data(), static_cast<int>(data.size()), &width, &height, &channels, 4),
        stbi_image_free);
    if (!pixels) return decode_failure(stbi_failure_reason());
    RgbaImage image;
    image.width = static_cast<std::uint32_t>(width);
    image.height = static_cast<std::uint32_t>(height);
    image.pixels.assign(pixels.get(), pixels.get() + std::size_t(width) * height * 4);
    return image;
}

SlotResult<RgbaImage> decode_png(Bytes data, const PreviewTicket& ticket, const ImageLimits& limits) {
    auto layout = png_layout(data);
    if (layout && reads_png_by_rows(*layout)) {
        const auto [width, height] = *layout->extent;
        if (auto refusal = reduced_size_refusal(width, height, limits)) return decode_failure(*refusal);
        return decode_png_rows(data, ticket, limits);
    }
    return decode_with_stb(ImageFormat::Png, data, limits);
}

// ---- WebP: libwebp. Lossy data is reduced by the library's own scaler as
// its rows are decoded (only an alpha plane, a byte a pixel, is held whole);
// lossless data is held whole while it decodes, so it keeps the whole limits.

SlotResult<RgbaImage> decode_webp(Bytes data, const ImageLimits& limits) {
    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config) || WebPGetFeatures(data.data(), data.size(), &config.input) != VP8_STATUS_OK) {
        return decode_failure("invalid WebP data");
    }
    const WebPBitstreamFeatures& in = config.input;
    const auto source_width = static_cast<std::uint32_t>(in.width), source_height = static_cast<std::uint32_t>(in.height);
    const bool lossy = in.format == 1 && !in.has_animation;
    auto refusal = lossy ? reduced_size_refusal(source_width, source_height, limits)
                         : size_refusal(source_width, source_height, limits);
    if (!refusal && lossy && in.has_alpha && std::uint64_t(source_width) * source_height > limits.max_pixels * 4) {
        refusal = too_large(source_width, source_height);
    }
    const auto [width, height] = lossy ? preview_image_size(source_width, source_height)
                                       : std::pair(source_width, source_height);
    if (!refusal && exceeds(width, height, limits.max_side, limits.max_pixels)) refusal = too_large(source_width, source_height);
    if (refusal) return decode_failure(*refusal);
    RgbaImage image;
    image.width = width;
    image.height = height;
    image.pixels.resize(std::size_t(width) * height * 4);
    config.options.use_scaling = width != source_width || height != source_height;
    config.options.scaled_width = static_cast<int>(width);
    config.options.scaled_height = static_cast<int>(height);
    config.output.colorspace = MODE_RGBA;
    config.output.is_external_memory = 1;
    config.output.u.RGBA.rgba = image.pixels.data();
    config.output.u.RGBA.stride = static_cast<int>(width * 4);
    config.output.u.RGBA.size = image.pixels.size();
    const VP8StatusCode status = WebPDecode(data.data(), data.size(), &config);
    WebPFreeDecBuffer(&config.output);
    if (status != VP8_STATUS_OK) return decode_failure("the WebP data could not be decoded (animated or damaged)");
    return image;
}

SlotResult<RgbaImage> reduce(RgbaImage image, const PreviewTicket& ticket) {
    const auto [width, height] = preview_image_size(image.width, image.height);
    if (width == image.width && height == image.height) return image;
    auto reduced = reduce_image(image, width, height, [&ticket] { return ticket.superseded(); });
    if (!reduced) return superseded();
    return std::move(*reduced);
}

}  // namespace

std::pair<std::uint32_t, std::uint32_t> preview_image_size(std::uint32_t width, std::uint32_t height) {
    if (width <= kPreviewImageSide && height <= kPreviewImageSide) return {width, height};
    const double factor = std::min(double(kPreviewImageSide) / width, double(kPreviewImageSide) / height);
    const auto side = [factor](std::uint32_t v) {
        return static_cast<std::uint32_t>(std::max<long long>(1, std::llround(v * factor)));
    };
    return {side(width), side(height)};
}

SlotResult<RgbaImage> decode_preview_image(std::span<const std::uint8_t> data, const PreviewTicket& ticket,
                                           const ImageLimits& limits) {
    if (data.size() > kPreviewImageBytes) return std::unexpected(std::string("File too large for preview (>50MB)"));
    SlotResult<RgbaImage> decoded;
    const ImageFormat format = sniff(data);
    switch (format) {
        case ImageFormat::Jpeg: decoded = decode_jpeg(data, ticket, limits); break;
        case ImageFormat::Png: decoded = decode_png(data, ticket, limits); break;
        case ImageFormat::Gif:
        case ImageFormat::Bmp: decoded = decode_with_stb(format, data, limits); break;
        case ImageFormat::WebP: decoded = decode_webp(data, limits); break;
        case ImageFormat::Unknown: return decode_failure("unsupported image format");
    }
    if (!decoded) return decoded;
    return reduce(std::move(*decoded), ticket);
}

}  // namespace korvan
