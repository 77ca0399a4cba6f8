// Thumbnails of documents and listings of nested archives, with the real
// converters where the test makes the document itself.
#include <gtest/gtest.h>
#include <stb_image_write.h>
#include <unistd.h>

#include <chrono>
#include <fstream>

#include "gui/platform/linux_platform.hpp"
#include "gui/platform/thumbnailer.hpp"
#include "gui/preview/preview_document_workers.hpp"
#include "gui_support/stand_in_programs.hpp"
#include "support/temp_dir.hpp"
#include "support/zip_builder.hpp"

namespace korvan {
namespace {

using namespace std::chrono_literals;

// The system's programs, with the work folders inside the test's own folder.
class ProgramsInDir : public platform::Platform {
public:
    // Creating the base here means work_base always returns a folder that exists. Every other call
    // is forwarded unchanged to the system platform, so the real programs run while their work
    // folders land inside the test's temporary folder.
    explicit ProgramsInDir(fs::path base) : base_(std::move(base)) { fs::create_directories(base_); }
    Result<platform::ProcessOutput> run_and_wait(const std::vector<std::string>& argv,
                                                 std::chrono::milliseconds timeout) override {
        return platform::system_platform().run_and_wait(argv, timeout);
    }
    Result<void> spawn_detached(const std::vector<std::string>& argv) override {
        return platform::system_platform().spawn_detached(argv);
    }
    bool has_program(const std::string& name) override { return platform::system_platform().has_program(name); }
    Result<fs::path> work_base() override { return base_; }

private:
    fs::path base_;
};

// A one-page PDF filled with one colour (r g b in 0..1).
std::string pdf_page(const std::string& rgb) {
    // The fill colour is set from rgb, and the fill covers a 200 by 100 rectangle equal to the
    // MediaBox, so every rendered pixel has that colour: "1 0 0" gives a fully red page.
    const std::string content = rgb + " rg 0 0 200 100 re f";
    const std::vector<std::string> objects{
        "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /Contents 4 0 R >>",
        "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream"};
    std::string pdf = "%PDF-1.4\n";
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        // Each object's byte offset is recorded before the object is appended, because the
        // cross-reference table must point at the start of its "N 0 obj" line. Objects are
        // numbered from 1 in vector order, which matches the references 2 0 R, 3 0 R and 4 0 R
        // above.
        offsets.push_back(pdf.size());
        pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const std::size_t xref = pdf.size();
    // The table has objects.size()+1 rows because row 0 is the fixed free entry: with four objects
    // the subsection header reads "0 5".
    pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (std::size_t offset : offsets) {
        char line[32];
        // Each cross-reference row is exactly 20 bytes: a ten-digit zero-padded offset, the
        // generation, the in-use flag, and a space plus newline.
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
        pdf += line;
    }
    // startxref gives the offset of the xref keyword, which was taken before the table was
    // appended.
    pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
    return pdf;
}

std::string png_of(int width, int height, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    std::vector<std::uint8_t> pixels;
    // The pixels are tightly packed RGB, three bytes each and row-major, which matches the width*3
    // stride passed below.
    for (int i = 0; i < width * height; ++i) pixels.insert(pixels.end(), {r, g, b});
    std::string out;
    // The callback appends each chunk the encoder emits to the string passed as its context, so
    // the whole PNG ends up in out without touching disk.
    stbi_write_png_to_func([](void* sink, void* data, int size) { static_cast<std::string*>(sink)->append(static_cast<char*>(data), size); },
                           &out, width, height, 3, pixels.data(), width * 3);
    return out;
}

// An office-like document: a ZIP container that stores its thumbnail.
std::string docx_with_thumbnail(const std::string& png) {
    test::ZipBuilder zip;
    // Only the thumbnail part matters to the preview. The content-types part is deflated with
    // method 8, and the thumbnail keeps the builder's default method.
    zip.add({.name = "[Content_Types].xml", .data = "<Types/>", .method = 8});
    zip.add({.name = "docProps/thumbnail.png", .data = png});
    return zip.bytes();
}

void write(const fs::path& path, const std::string& bytes) {
    // Parents are created first so tests can write straight into nested paths such as
    // a/report.docx.
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

std::array<std::uint8_t, 4> centre_pixel(const ImagePreviewData& image) {
    // This is the offset of the middle pixel in a tightly packed RGBA buffer. For 40 by 30 it is
    // (15*40 + 20)*4 = 2480, the red byte of row 15, column 20.
    const std::size_t at = (std::size_t(image.height / 2) * image.width + image.width / 2) * 4;
    return {image.rgba[at], image.rgba[at + 1], image.rgba[at + 2], image.rgba[at + 3]};
}

class DocumentPreview : public ::testing::Test {
protected:
    test::TempDir dir;
    // dir is declared before os, so it is built first and dir / "work" is ready when ProgramsInDir
    // creates that folder.
    ProgramsInDir os{dir / "work"};
};

TEST_F(DocumentPreview, PdfOnDiskShowsItsFirstPage) {
    // The test is skipped rather than failed when the renderer is absent, because it runs the real
    // converter.
    if (!platform::system_platform().has_program("pdftoppm")) GTEST_SKIP() << "pdftoppm is not installed";
    write(dir / "report.pdf", pdf_page("1 0 0"));
    auto image = fs_qlook_preview_worker(dir / "report.pdf", "shown name", os);
    ASSERT_TRUE(image) << image.error();
    // The 200 by 100 page comes back as 1024 by 512, so the 2:1 shape is kept. At the centre the
    // red fill gives a high r and a low g.
    EXPECT_EQ(image->width, 1024u);
    EXPECT_EQ(image->height, 512u);
    // A file on disk is not an archive entry, so no entry index is set, and the name shown is the
    // one the caller passed, not the file name.
    EXPECT_EQ(image->entry_index, kNoEntryIndex);
    EXPECT_EQ(image->name, "shown name");
    const auto [r, g, b, a] = centre_pixel(*image);
    EXPECT_GT(r, 200);
    EXPECT_LT(g, 50);
}

TEST_F(DocumentPreview, OfficeDocumentShowsItsStoredThumbnail) {
    write(dir / "letter.docx", docx_with_thumbnail(png_of(40, 30, 0, 0, 255)));
    auto image = fs_qlook_preview_worker(dir / "letter.docx", "letter.docx", os);
    ASSERT_TRUE(image) << image.error();
    EXPECT_EQ(image->width, 40u);
    EXPECT_EQ(image->height, 30u);
    // The stored PNG comes back at its own size, and its opaque RGB pixels gain an alpha of 255 in
    // the RGBA result.
    EXPECT_EQ(centre_pixel(*image), (std::array<std::uint8_t, 4>{0, 0, 255, 255}));
}

TEST_F(DocumentPreview, KindsWithoutThumbnailSaySo) {
    test::ZipBuilder bare;
    bare.add({.name = "word/document.xml", .data = "<w/>"});
    write(dir / "plain.doc", "\xD0\xCF\x11\xE0 an old binary document");
    write(dir / "bare.docx", bare.bytes());
    // Neither file holds docProps/thumbnail.png, and each must fail with the prefixed error
    // instead of yielding an image.
    for (const char* name : {"plain.doc", "bare.docx"}) {
        auto image = fs_qlook_preview_worker(dir / name, name, os);
        ASSERT_FALSE(image) << name;
        EXPECT_TRUE(image.error().starts_with("qlmanage error: ")) << image.error();
    }
}

TEST_F(DocumentPreview, SameNamedDocumentsNeverShareAThumbnail) {
    write(dir / "a" / "report.docx", docx_with_thumbnail(png_of(8, 8, 255, 0, 0)));
    write(dir / "b" / "report.docx", docx_with_thumbnail(png_of(8, 8, 0, 255, 0)));
    // The third call repeats the first path after a different file of the same name was previewed,
    // so a thumbnail picked by file name alone would show green here.
    auto first = fs_qlook_preview_worker(dir / "a" / "report.docx", "a", os);
    auto second = fs_qlook_preview_worker(dir / "b" / "report.docx", "b", os);
    auto again = fs_qlook_preview_worker(dir / "a" / "report.docx", "a", os);
    ASSERT_TRUE(first && second && again);
    EXPECT_EQ(centre_pixel(*first)[0], 255);
    EXPECT_EQ(centre_pixel(*second)[1], 255);
    EXPECT_EQ(centre_pixel(*again)[0], 255);
}

TEST_F(DocumentPreview, HangingConverterIsKilledAtItsBound) {
    // A converter of that name first on PATH that never finishes.
    test::StandInPrograms bin;
    // The script replaces itself with a 30-second sleep, so only the 300 ms bound can end it. The
    // call still returns a value, carrying a nonzero status and error text, well within 10
    // seconds.
    bin.add("pdftoppm", "exec sleep 30\n");
    write(dir / "slow.pdf", pdf_page("0 0 0"));
    fs::create_directories(dir / "out");
    const auto started = std::chrono::steady_clock::now();
    auto out = platform::make_thumbnail(os, dir / "slow.pdf", dir / "out", 300ms);
    ASSERT_TRUE(out);
    EXPECT_NE(out->exit_status, 0);
    EXPECT_FALSE(out->err.empty());
    EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
}

TEST_F(DocumentPreview, EntryOfTheArchiveIsCopiedThenThumbnailed) {
    test::ZipBuilder outer;
    outer.add({.name = "docs/"});
    outer.add({.name = "docs/letter.docx", .data = docx_with_thumbnail(png_of(4, 4, 9, 9, 9))});
    write(dir / "outer.zip", outer.bytes());
    // Index 1 is docs/letter.docx because index 0 is the docs/ folder entry. The result keeps the
    // index and name it was given.
    auto image = qlook_preview_worker(dir / "outer.zip", 1, "docs/letter.docx", os);
    ASSERT_TRUE(image) << image.error();
    EXPECT_EQ(image->entry_index, 1u);
    EXPECT_EQ(image->name, "docs/letter.docx");
    EXPECT_EQ(centre_pixel(*image)[0], 9);
}

TEST_F(DocumentPreview, NestedArchiveIsListedFromItsCopy) {
    test::ZipBuilder inner;
    inner.add({.name = "inside.txt", .data = "hello"});
    test::ZipBuilder outer;
    // The inner ZIP is deflated inside the outer one, so its listing has to come from an extracted
    // copy, not from the outer file's bytes.
    outer.add({.name = "sub/inner.zip", .data = inner.bytes(), .method = 8});
    write(dir / "outer.zip", outer.bytes());
    auto text = archive_listing_preview_worker(dir / "outer.zip", 0, "sub/inner.zip", os);
    ASSERT_TRUE(text) << text.error();
    EXPECT_EQ(text->entry_index, 0u);
    EXPECT_TRUE(text->content.starts_with("\U0001F4E6 inner.zip  (")) << text->content;
    EXPECT_NE(text->content.find("\U0001F4C4 inside.txt  (5 B)"), std::string::npos);
    // The outer archive has no index 7, so the copy step fails and its error comes back under the
    // extraction prefix.
    auto missing = archive_listing_preview_worker(dir / "outer.zip", 7, "sub/inner.zip", os);
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().starts_with("Extract failed: ")) << missing.error();
}

TEST_F(DocumentPreview, HugeListingIsCutOnACharacterBoundary) {
    test::ZipBuilder zip;
    // Each name begins with two-byte UTF-8 characters, so a cut at a fixed byte count could split
    // one. 3000 lines push the listing far past 50000.
    for (int i = 0; i < 3000; ++i) zip.add({.name = "\u00e9t\u00e9-" + std::to_string(i) + ".txt", .data = "x"});
    write(dir / "many.zip", zip.bytes());
    auto text = fs_archive_listing_worker(dir / "many.zip", "many.zip");
    ASSERT_TRUE(text);
    // The text may go over 50000 bytes only by the truncation marker, and it must end with that
    // marker.
    EXPECT_LE(text->content.size(), 50'000u + 64);
    EXPECT_TRUE(text->content.ends_with("...\n\n[Truncated at 50000 chars]")) << text->content.substr(49'900);
    EXPECT_EQ(text->entry_index, kNoEntryIndex);
}

}  // namespace
}  // namespace korvan
