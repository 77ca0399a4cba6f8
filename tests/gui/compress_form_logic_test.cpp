/*
 * Tests the compression form's rules without drawing anything. A CompressSetup is built by
 * form_with and changed by choose_preset and choose_method. It is then checked by can_create and
 * turned into CompressOptions, an output path and a compress request. Request building looks at
 * real files in a temporary folder, both to list what would be replaced and to refuse part sizes
 * or outputs that cannot work. The password helpers pick characters from random bytes, and the
 * tests check that none is favoured.
 */
#include <gtest/gtest.h>

#include <map>

#include "gui/window/compress_form_logic.hpp"
#include "support/temp_dir.hpp"

namespace korvan {
namespace {

// Every form gets the same absolute output, so only the tests that change it depend on inputs for
// the path.
state::CompressSetup form_with(std::vector<fs::path> inputs) {
    state::CompressSetup form;
    form.inputs = std::move(inputs);
    form.output_path = "/out/a.zip";
    return form;
}

// Creating needs at least one input. When encrypting, it also needs a non-empty password and a
// confirmation that is either empty or equal to it. passwords_differ is true only when both are
// non-empty and unequal, as the expression on the last check spells out.
TEST(CreateRule, InputsAndPasswords) {
    struct Case {
        bool inputs;
        bool encrypt;
        const char* password;
        const char* confirm;
        bool creatable;
    };
    const Case cases[] = {
        {true, false, "", "", true},             // no encryption: passwords do not matter
        {true, false, "a", "b", true},
        {false, false, "", "", false},           // nothing to pack
        {false, true, "pw", "pw", false},
        {true, true, "", "", false},             // encrypting needs a password
        {true, true, "", "pw", false},
        {true, true, "pw", "", true},            // an empty confirmation does not block
        {true, true, "pw", "pw", true},
        {true, true, "secret", "secreT", false},  // same length, one byte differs
        {true, true, "pw", "pw ", false},
    };
    for (const auto& c : cases) {
        state::CompressSetup form = form_with(c.inputs ? std::vector<fs::path>{"/a"} : std::vector<fs::path>{});
        form.encrypt = c.encrypt;
        form.password = c.password;
        form.password_confirm = c.confirm;
        EXPECT_EQ(can_create(form), c.creatable) << c.inputs << c.encrypt << c.password << "|" << c.confirm;
        EXPECT_EQ(passwords_differ(form), *c.password && *c.confirm && std::string_view(c.password) != c.confirm);
    }
}

// Before each preset, the form is set away from its defaults so the test shows what the preset
// overwrites. Encryption becomes Aes256 or NoEncryption, replacing ZipCrypto. Splitting is
// switched off unless the preset has a part size, and the "7" text stays when it is off. The
// metadata skip is forced on. The password, output and inputs are left alone.
TEST(Presets, ChoosingOneFillsTheForm) {
    struct Expect {
        CompressMethod method;
        std::int64_t level;
        bool encrypt;
        bool split;
    };
    const std::map<std::size_t, Expect> expected{
        {0, {CompressMethod::Deflate, 1, false, false}}, {1, {CompressMethod::Deflate, 6, false, false}},
        {2, {CompressMethod::Deflate, 9, false, false}}, {3, {CompressMethod::Zstd, 3, false, false}},
        {4, {CompressMethod::Zstd, 19, false, false}},   {5, {CompressMethod::Store, 0, false, false}},
        {6, {CompressMethod::Deflate, 6, true, false}},  {7, {CompressMethod::Deflate, 6, false, true}},
    };
    // The map must cover every preset, so adding one without an entry here fails the test.
    ASSERT_EQ(compress_presets().size(), expected.size());
    for (const auto& [index, want] : expected) {
        state::CompressSetup form = form_with({"/a"});
        form.skip_macos_metadata = false;
        form.split_enabled = true;  // a preset without a part size turns splitting off
        form.split_size_text = "7";
        form.encryption = EncryptionKind::ZipCrypto;
        form.password = "typed";
        choose_preset(form, index);
        EXPECT_EQ(form.selected_preset, index);
        EXPECT_EQ(form.method, want.method) << index;
        EXPECT_EQ(form.level, want.level) << index;
        EXPECT_EQ(form.encrypt, want.encrypt) << index;
        EXPECT_EQ(form.encryption, want.encrypt ? EncryptionKind::Aes256 : EncryptionKind::NoEncryption) << index;
        EXPECT_EQ(form.split_enabled, want.split) << index;
        EXPECT_EQ(form.split_size_text, want.split ? "25" : "7") << index;
        EXPECT_TRUE(form.skip_macos_metadata) << index;
        EXPECT_EQ(form.password, "typed");
        EXPECT_EQ(form.output_path, "/out/a.zip");
        EXPECT_EQ(form.inputs.size(), 1u);
    }
}

// Preset 7 writes only the number "25" and leaves the unit, which is 2 (gigabytes by the SplitSize
// cases).
TEST(Presets, EmailKeepsTheUnitAndCustomOnlyClearsTheSelection) {
    state::CompressSetup form = form_with({"/a"});
    form.split_unit = 2;
    choose_preset(form, 7);
    EXPECT_TRUE(form.split_enabled);
    EXPECT_EQ(form.split_size_text, "25");
    EXPECT_EQ(form.split_unit, 2);  // so the archive is split at 25 GB, as the form shows

    const state::CompressSetup before = form;
    // Passing no preset only clears selected_preset. Method, level and splitting keep what the
    // previous preset set.
    choose_preset(form, std::nullopt);
    EXPECT_FALSE(form.selected_preset);
    EXPECT_EQ(form.method, before.method);
    EXPECT_EQ(form.level, before.level);
    EXPECT_TRUE(form.split_enabled);
}

// Changing to a different method sets that method's starting level. Choosing the method already in
// the form keeps its level. Auto and Store have no level range, and their level is 0.
TEST(MethodBox, ANewMethodSetsItsStartingLevel) {
    state::CompressSetup form = form_with({"/a"});
    choose_preset(form, 4);  // Zstd at 19
    choose_method(form, CompressMethod::Deflate);
    EXPECT_EQ(form.level, 6);  // not 9, not 19
    form.level = 8;
    choose_method(form, CompressMethod::Deflate);  // the same method keeps a level set by hand
    EXPECT_EQ(form.level, 8);
    for (const auto& [method, level] : {std::pair{CompressMethod::Auto, 0}, {CompressMethod::Store, 0},
                                        {CompressMethod::Bzip2, 6}, {CompressMethod::Zstd, 3}}) {
        choose_method(form, method);
        EXPECT_EQ(form.level, level) << method_text(method);
        EXPECT_EQ(level_range(method).has_value(), level != 0);
    }
    EXPECT_EQ(level_range(CompressMethod::Zstd)->max, 22);
    EXPECT_EQ(level_range(CompressMethod::Bzip2)->max, 9);
}

// The text may have spaces around it and one leading plus sign, but otherwise only digits.
// Anything past 2^64 - 1 is refused. The unit multiplies by 1024 to its power: unit 0 turns 8 into
// 8192, unit 1 turns 25 into 25 × 1048576 = 26,214,400, and unit 2 turns 3 into 3 << 30. A size of
// zero or one that overflows gives no byte count.
TEST(SplitSize, TextAndUnitGiveThePartSize) {
    struct Case {
        const char* text;
        std::uint8_t unit;
        std::optional<std::uint64_t> number;
        std::optional<std::uint64_t> bytes;
    };
    const Case cases[] = {
        {"  25 ", 1, 25, 26'214'400},
        {"+8", 0, 8, 8192},
        {"3", 2, 3, 3ull << 30},
        {"", 1, std::nullopt, std::nullopt},
        {"   ", 1, std::nullopt, std::nullopt},
        {"+", 1, std::nullopt, std::nullopt},
        {"++8", 1, std::nullopt, std::nullopt},
        {"-5", 1, std::nullopt, std::nullopt},
        {"2.5", 1, std::nullopt, std::nullopt},
        {"25MB", 1, std::nullopt, std::nullopt},
        {"2 5", 1, std::nullopt, std::nullopt},
        {"18446744073709551615", 0, 18446744073709551615ull, std::nullopt},  // the largest number; too many bytes
        {"18446744073709551616", 0, std::nullopt, std::nullopt},              // 20 digits above 2^64 - 1
        {"0", 1, 0, std::nullopt},
        {"17179869184", 2, 17179869184ull, std::nullopt},  // 2^34 GB is 2^64 bytes
        {"17179869183", 2, 17179869183ull, 17179869183ull << 30},
    };
    for (const auto& c : cases) {
        const auto number = read_split_number(c.text);
        EXPECT_EQ(number, c.number) << '"' << c.text << '"';
        if (number) {
            EXPECT_EQ(part_size_bytes(*number, c.unit), c.bytes) << c.text;
        }

        // The same text goes through the form. compress_options passes a split size only when
        // splitting is on, and the size it passes then equals part_size_bytes.
        state::CompressSetup form = form_with({"/a"});
        form.split_size_text = c.text;
        form.split_unit = c.unit;
        EXPECT_FALSE(compress_options(form).split_size) << "splitting is off";
        form.split_enabled = true;
        EXPECT_EQ(compress_options(form).split_size, c.bytes) << c.text;
    }
}

// With encrypt off, neither the password nor the chosen ZipCrypto reaches the options, and Store
// at level 0 passes no level. Turning encrypt on passes both through unchanged.
TEST(Options, FromTheForm) {
    state::CompressSetup form = form_with({"/a"});
    form.method = CompressMethod::Store;
    form.level = 0;
    form.password = "pw";
    form.encryption = EncryptionKind::ZipCrypto;
    form.skip_macos_metadata = false;
    CompressOptions options = compress_options(form);
    EXPECT_FALSE(options.level);
    EXPECT_FALSE(options.password) << "encryption is off";
    EXPECT_EQ(options.encryption, EncryptionKind::NoEncryption);
    EXPECT_FALSE(options.skip_macos_metadata);
    EXPECT_EQ(options.method, CompressMethod::Store);

    form.method = CompressMethod::Deflate;
    form.level = 9;
    form.encrypt = true;
    options = compress_options(form);
    EXPECT_EQ(options.level, 9);
    EXPECT_EQ(options.password, "pw");
    EXPECT_EQ(options.encryption, EncryptionKind::ZipCrypto);
    EXPECT_TRUE(options.encrypts());
}

// An absolute text is kept as typed. A relative text goes beside the first absolute input, and
// later inputs do not count. A trailing slash makes the last name a folder, so "/data/photos/"
// places beside it in /data. With no inputs, or an input of "/", the base is /tmp. When the first
// input is relative, the text is used as it stands. An empty text gives the base folder itself.
TEST(OutputPath, RelativeTextsGoBesideTheFirstInput) {
    struct Case {
        std::vector<fs::path> inputs;
        const char* text;
        const char* path;
    };
    const Case cases[] = {
        {{"/Users/a/doc.txt"}, "doc.zip", "/Users/a/doc.zip"},
        {{"/Users/a/doc.txt"}, "/elsewhere/x.zip", "/elsewhere/x.zip"},
        {{}, "/abs.zip", "/abs.zip"},
        {{"/"}, "x.zip", "/tmp/x.zip"},
        {{}, "x.zip", "/tmp/x.zip"},
        {{"/data/photos/"}, "p.zip", "/data/p.zip"},
        {{"/data/a", "/other/b"}, "sub/c.zip", "/data/sub/c.zip"},
        {{"notes.txt"}, "notes.zip", "notes.zip"},
        {{"docs/one.txt", "docs/two.txt"}, "docs/docs.zip", "docs/docs.zip"},  // as the form proposed it
        {{"/data/a"}, "", "/data/"},  // the base folder itself
    };
    for (const auto& c : cases) {
        state::CompressSetup form = form_with(c.inputs);
        form.output_path = c.text;
        EXPECT_EQ(compress_output_path(form), fs::path(c.path)) << c.text;
    }
    // proposed_file_name gives the last path element, and gives an empty name when that element is
    // ".." or the path ends in a slash.
    EXPECT_EQ(proposed_file_name("/x/doc.zip"), "doc.zip");
    EXPECT_EQ(proposed_file_name("/x/.."), "");
    EXPECT_EQ(proposed_file_name("/x/"), "");
}

// Real files are made so requests can check what exists: one file input, one folder input, and an
// output beside them.
struct Requests : ::testing::Test {
    test::TempDir dir;
    state::CompressSetup form;

    Requests() {
        test::write_file(dir / "a.txt", "a");
        fs::create_directories(dir / "folder");
        form = form_with({dir / "a.txt", dir / "folder"});
        form.output_path = (dir / "out.zip").native();
    }
};

// An existing out.zip does not stop the request but is listed as something it may replace. A part
// size of "-5" cannot be read, so the request is simply made without splitting.
TEST_F(Requests, AWorkableFormGivesTheJob) {
    test::write_file(dir / "out.zip", "an older archive is replaced");
    form.split_enabled = true;
    form.split_size_text = "-5";  // unusable: one piece, nothing said
    auto request = compress_request(form);
    ASSERT_TRUE(request);
    EXPECT_EQ(request->output, dir / "out.zip");
    EXPECT_EQ(request->inputs, form.inputs);
    EXPECT_FALSE(request->options.split_size);
    EXPECT_EQ(request->may_replace, std::vector<fs::path>{dir / "out.zip"});
}

// What the output card says stands in the way is what the job may replace.
TEST_F(Requests, FilesInTheWayAreSaidAndHandedOn) {
    struct Case {
        std::vector<std::string> present;
        bool split;
        std::optional<std::string> notice;
    };
    const Case cases[] = {
        {{}, false, std::nullopt},
        {{"out.zip"}, false, "\u201cout.zip\u201d already exists and will be replaced"},
        {{"out.001"}, false, std::nullopt},  // parts are no concern of a whole archive
        {{"out.001"}, true, "\u201cout.001\u201d already exists and may be replaced"},
        {{"out.zip", "out.001", "out.002", "out.003", "out.004"},
         true,
         "\u201cout.zip\u201d, \u201cout.001\u201d, \u201cout.002\u201d and 2 more already exist and may be replaced"},
    };
    // Each case uses a fresh folder so files written by earlier cases are gone. Without splitting
    // only out.zip counts. With splitting, every existing out.zip and numbered part counts, and
    // the notice says "may" instead of "will". After three names the rest are given as a count:
    // five files show three names "and 2 more".
    for (const Case& c : cases) {
        test::TempDir here;
        form.output_path = (here / "out.zip").native();
        form.split_enabled = c.split;
        form.split_size_text = "10";
        std::vector<fs::path> expected;
        for (const auto& name : c.present) {
            test::write_file(here / name, "the user's");
            if (c.split || name == "out.zip") expected.push_back(here / name);
        }
        EXPECT_EQ(replace_notice(form), c.notice);
        auto request = compress_request(form);
        ASSERT_TRUE(request);
        EXPECT_EQ(request->may_replace, expected);
    }
}

// Part sizes of 0, or 99999999999 GB (beyond 2^64 bytes), are warnings that repeat the trimmed
// text and unit. An output that is a folder or one of the inputs is an error. The ".." case is
// caught even though the message keeps the path as written.
TEST_F(Requests, UnworkablePartSizesAndOutputsAreRefused) {
    struct Case {
        const char* split;
        std::uint8_t unit;
        fs::path output;
        ToastKind kind;
        std::string message;
    };
    const std::string folder = (dir / "folder").native();
    const Case cases[] = {
        {"0", 1, "out.zip", ToastKind::Warn, "Part size is not usable: 0 MB"},
        {" 99999999999 ", 2, "out.zip", ToastKind::Warn, "Part size is not usable: 99999999999 GB"},
        {nullptr, 1, "folder", ToastKind::Error, "Output is a folder: " + folder},
        {nullptr, 1, "a.txt", ToastKind::Error, "Output is one of the inputs: " + (dir / "a.txt").native()},
        {nullptr, 1, "folder/../a.txt", ToastKind::Error,
         "Output is one of the inputs: " + (dir / "folder/../a.txt").native()},
    };
    for (const auto& c : cases) {
        // A null split turns splitting off, so the text left from an earlier case is never read.
        form.split_enabled = c.split != nullptr;
        if (c.split) form.split_size_text = c.split;
        form.split_unit = c.unit;
        form.output_path = (dir / c.output).native();
        auto request = compress_request(form);
        ASSERT_FALSE(request) << c.message;
        EXPECT_EQ(request.error().message, c.message);
        EXPECT_EQ(request.error().kind, c.kind);
    }
}

// The link's own path differs from every input, but it leads to a.txt, so the request is still
// refused.
TEST_F(Requests, AnOutputLinkedToAnInputIsRefused) {
    fs::create_symlink(dir / "a.txt", dir / "link.zip");
    form.output_path = (dir / "link.zip").native();
    EXPECT_FALSE(compress_request(form));
}

// All 256 byte values are tried. Each accepted character is hit exactly 3 times, and bytes from
// 222 up are refused, so the accepted bytes split evenly over the alphabet. The last accepted
// byte, 221, maps to '+'.
TEST(Passwords, EveryCharacterIsEquallyLikely) {
    std::map<char, int> hits;
    for (int byte = 0; byte < 256; ++byte) {
        if (const auto c = password_char(static_cast<std::uint8_t>(byte))) ++hits[*c];
    }
    ASSERT_EQ(hits.size(), kPasswordAlphabet.size());
    for (const auto& [c, n] : hits) EXPECT_EQ(n, 3) << c;
    EXPECT_EQ(password_char(221), '+');
    EXPECT_FALSE(password_char(222));
    EXPECT_FALSE(password_char(255));
}

// Both calls must succeed, give 20 characters from the alphabet, and differ from each other.
TEST(Passwords, GeneratedFromTheAlphabetAndFresh) {
    auto first = generate_password();
    auto second = generate_password();
    ASSERT_TRUE(first && second);
    for (const std::string* password : {&*first, &*second}) {
        EXPECT_EQ(password->size(), 20u);
        EXPECT_EQ(password->find_first_not_of(kPasswordAlphabet), std::string::npos) << *password;
    }
    EXPECT_NE(*first, *second);
}

}  // namespace
}  // namespace korvan
