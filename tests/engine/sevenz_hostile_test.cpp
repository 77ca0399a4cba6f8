// Damaged and hostile 7z archives: every one must fail with the listing's
// message (or list), never crash or allocate without bound. Run under ASan too.
#include <gtest/gtest.h>

#include "engine/sevenz_fixture.hpp"
#include "lib/engine.hpp"

namespace korvan {
namespace {

using test::TempDir;
using Bytes = std::string;
using test::fix_crcs;
using test::get_le;
using test::put_le;

// An archive of `packed` bytes followed by the next header `header`.
Bytes make_archive(const Bytes& packed, const Bytes& header) {
    Bytes out("7z\xBC\xAF\x27\x1C\x00\x04", 8);
    out.resize(32);
    put_le(out, 12, packed.size(), 8);
    put_le(out, 20, header.size(), 8);
    out += packed;
    out += header;
    fix_crcs(out);
    return out;
}

class SevenZipHostile : public ::testing::Test {
protected:
    // Lists `bytes`; success is allowed, any failure must carry the listing's message.
    void expect_clean(const Bytes& bytes, bool must_fail) {
        test::write_file(path_, bytes);
        auto listing = list_entries(path_);
        if (must_fail) {
            ASSERT_FALSE(listing) << "listed " << listing->entries.size() << " entries";
        }
        if (!listing) {
            ASSERT_EQ(listing.error().message(), "7z 파일 열기 실패") << listing.error().describe();
        }
    }

    Bytes fixture(const std::vector<std::string>& switches) {
        if (!test::have_tool("7zz")) return {};
        test::make_sevenz_tree(dir_ / "src");
        return test::read_file(test::make_7z(dir_ / "src", dir_ / "fixture.7z", switches));
    }

    void expect_mutations_clean(const Bytes& archive, std::size_t from);

    TempDir dir_;
    fs::path path_ = dir_ / "hostile.7z";
};

struct Crafted {
    const char* label;
    Bytes packed;
    Bytes header;
};

class SevenZipCrafted : public SevenZipHostile, public ::testing::WithParamInterface<Crafted> {};

TEST_P(SevenZipCrafted, FailsCleanly) { expect_clean(make_archive(GetParam().packed, GetParam().header), true); }

const Bytes kHuge("\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\x7F", 9);
// An encoded header: pack info (pos 0, one stream of `n` bytes), one LZMA folder
// with properties lc=3 lp=0 pb=2 and a 4 GiB dictionary, unpack size `size`.
Bytes encoded_header(const Bytes& size) {
    return Bytes("\x17\x06\x00\x01\x09\x05\x00\x07\x0B\x01\x00\x01\x23\x03\x01\x01\x05\x5D\xFF\xFF\xFF\xFF\x0C", 23) +
           size + Bytes("\x00\x00", 2);
}

INSTANTIATE_TEST_SUITE_P(
    Headers, SevenZipCrafted,
    ::testing::Values(
        Crafted{"HugeFileCount", "", Bytes("\x01\x05", 2) + kHuge + Bytes("\x00\x00", 2)},
        Crafted{"HugePackCount", "", Bytes("\x01\x04\x06\x00", 4) + kHuge + Bytes("\x00\x00\x00", 3)},
        Crafted{"PackPastEnd", "", Bytes("\x01\x04\x06\x7F\x01\x09\x01\x00\x00\x00", 10)},
        Crafted{"HugeFolderCount", "", Bytes("\x01\x04\x07\x0B", 4) + kHuge + Bytes("\x00\x00", 2)},
        Crafted{"HugeCoderCount", "", Bytes("\x01\x04\x07\x0B\x01\x00\x7F\x00", 8)},
        Crafted{"HugeSubstreamCount", "",
                Bytes("\x01\x04\x07\x0B\x01\x00\x01\x01\x00\x0C\x05\x00\x08\x0D", 14) + kHuge + Bytes("\x00\x00", 2)},
        Crafted{"HugeDecodedHeader", "\x00\x00\x00\x00\x00", encoded_header(kHuge)},
        Crafted{"HugeDictionaryShortData", Bytes(5, '\0'), encoded_header("\x40")},
        Crafted{"BadBindPair", "",
                Bytes("\x01\x04\x07\x0B\x01\x00\x02\x01\x00\x01\x00\x05\x05\x00\x0C\x01\x01\x00\x00", 19)},
        Crafted{"NotAHeader", "", "\x42"},
        Crafted{"EndsEarly", "", "\x01\x05"},
        Crafted{"MoreFilesWithDataThanStreams", "", Bytes("\x01\x05\x02\x00\x00", 5)},
        Crafted{"FewerNamesThanFiles", "", Bytes("\x01\x05\x05\x11\x03\x00\x00\x00\x00\x00", 10)},
        Crafted{"FewerAttributesThanDefined", "", Bytes("\x01\x05\x03\x15\x06\x01\x00\x00\x00\x00\x00\x00\x00", 13)}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(SevenZipHostile, SignatureHeaderFaults) {
    Bytes good = make_archive("", "\x01\x00");
    expect_clean(good, false);
    Bytes bad_offset = good;
    put_le(bad_offset, 12, std::uint64_t(1) << 62, 8);
    fix_crcs(bad_offset);
    expect_clean(bad_offset, true);
    Bytes wrapped_size = good;
    put_le(wrapped_size, 20, ~std::uint64_t(0), 8);
    fix_crcs(wrapped_size);
    expect_clean(wrapped_size, true);
    Bytes bad_start_crc = good;
    bad_start_crc[8] ^= 1;
    expect_clean(bad_start_crc, true);
    Bytes bad_next_crc = good;
    bad_next_crc[28] ^= 1;
    expect_clean(bad_next_crc, true);
}

TEST_F(SevenZipHostile, TruncatedCopiesFail) {
    const Bytes archive = fixture({});
    if (archive.empty()) GTEST_SKIP() << "7zz is not installed";
    for (std::size_t cut : {std::size_t(0), std::size_t(5), std::size_t(6), std::size_t(31), std::size_t(32),
                            archive.size() / 2, archive.size() - 40, archive.size() - 1}) {
        SCOPED_TRACE(cut);
        expect_clean(archive.substr(0, cut), true);
    }
}

// Alters every byte from `from` to the end with valid CRCs; each copy must list or fail cleanly.
void SevenZipHostile::expect_mutations_clean(const Bytes& archive, std::size_t from) {
    for (std::size_t at = from; at < archive.size(); ++at) {
        for (std::uint8_t change : {0x01, 0x80, 0xFF}) {
            SCOPED_TRACE(at);
            Bytes copy = archive;
            copy[at] = static_cast<char>(copy[at] ^ change);
            fix_crcs(copy);
            expect_clean(copy, false);
        }
    }
}

// Every byte of a stored (uncompressed) header.
TEST_F(SevenZipHostile, MutatedPlainHeaderFailsCleanly) {
    const Bytes archive = fixture({"-mhc=off"});
    if (archive.empty()) GTEST_SKIP() << "7zz is not installed";
    expect_mutations_clean(archive, test::next_header_start(archive));
}

// The encoded header and the compressed header data before it.
TEST_F(SevenZipHostile, MutatedEncodedHeaderFailsCleanly) {
    const Bytes archive = fixture({});
    if (archive.empty()) GTEST_SKIP() << "7zz is not installed";
    const std::size_t start = test::next_header_start(archive);
    expect_mutations_clean(archive, start > 200 ? start - 200 : 32);
}

}  // namespace
}  // namespace korvan
