// The compression form beside the user's own files, in the real window: an
// older archive of the proposed name, a path typed onto an existing archive,
// and a split onto the user's archive, an unrelated first part and an older
// set of parts. What happened is read from the files on disk and the screen.
#include <gtest/gtest.h>

#include <algorithm>

#include "lib/engine.hpp"
#include "window/window_harness.hpp"
#include "window/window_twin.hpp"

namespace korvan::test {
namespace {

using namespace std::chrono_literals;

constexpr std::size_t kEmailPreset = 7;  // split into parts of 25 MiB

// Bytes that do not compress, `size` of them.
std::string noise(std::size_t size) {
    std::string bytes(size, '\0');
    std::uint32_t state = 7;
    for (char& c : bytes) c = static_cast<char>((state = state * 1103515245u + 12345u) >> 24);
    return bytes;
}

// A real ZIP of the user's, holding mine.txt.
void make_users_zip(const fs::path& zip) {
    write_file(zip.parent_path() / "users" / "mine.txt", "the user's own archive\n");
    ASSERT_EQ(run({"zip", "-q", "-X", zip.native(), "mine.txt"}, zip.parent_path() / "users").status, 0);
    fs::remove_all(zip.parent_path() / "users");
}

// The form opened on the command line for a folder `data` holding `data_bytes`.
struct ReplacingForm : WindowFixture {
    fs::path folder;

    void SetUp() override {
        WindowFixture::SetUp();
        if (IsSkipped()) return;
        if (!have_tool("zip")) GTEST_SKIP() << "no zip";
    }

    void open_form(const std::string& name, const std::string& data_bytes) {
        folder = x->scratch() / name;
        write_file(folder / "data.bin", data_bytes);
        start({folder.native()});
        const probe::Rect card = form_place("form.card.input");
        const int cx = l() + static_cast<int>(card.center().x), cy = t() + static_cast<int>(card.center().y) + 12;
        ASSERT_TRUE(wait_for_screen(*x, [&](const Screenshot& s) {
            return close_to(s.at(cx, cy), Pixel{0xff, 0xff, 0xff}, 1);
        })) << "no compression form\n" << app->output();
    }

    // The place of `name` in the form as the window first shows it.
    probe::Rect form_place(std::string_view name, std::optional<fs::path> output = std::nullopt) const {
        KorvanApp twin = twin_app();
        auto form = make_compress_setup({folder});
        if (output) form.output_path = output->native();
        twin.state = std::move(form);
        return place_in(twin, name);
    }

    void click(const probe::Rect& place) const {
        x->click(l() + static_cast<int>(place.center().x), t() + static_cast<int>(place.center().y));
        Xvfb::settle();
    }

    // The output field's text replaced by `path` (Ctrl held over frames of its own).
    void type_output(const fs::path& path) const {
        click(form_place("form.output"));
        x->run_here({"xdotool", "keydown", "ctrl"});
        Xvfb::settle(200ms);
        x->key("a");
        Xvfb::settle(200ms);
        x->run_here({"xdotool", "keyup", "ctrl"});
        Xvfb::settle(200ms);
        x->type(path.native());
        Xvfb::settle();
    }

    // The form's notice, in its red `error` ink, where the twin draws it for `output`.
    bool shows_notice(const fs::path& output) const {
        const probe::Rect notice = form_place("form.replace_notice", output);
        return wait_for_screen(*x, [&](const Screenshot& s) {
                   int red = 0;
                   for (int y = static_cast<int>(notice.min.y); y < static_cast<int>(notice.max.y); ++y) {
                       for (int dx = static_cast<int>(notice.min.x); dx < static_cast<int>(notice.max.x); ++dx) {
                           const Pixel p = s.at(l() + dx, t() + y);
                           red += p.r > p.g + 60 && p.r > p.b + 60;
                       }
                   }
                   return red > 40;
               }, 5s).has_value();
    }

    void create(const FormPlaces& places) const {
        x->move(l() + 500, t() + 400);
        for (int step = 0; step < kFormWheelSteps; ++step) x->click(l() + 500, t() + 400, 5);
        Xvfb::settle();
        click(places.create);
        ASSERT_TRUE(wait_for_screen(*x, [&](const Screenshot& s) {
            return longest_run(s, l() + 500, t() + 81, t() + 612, kSuccess) >= 20;
        }, 30s)) << "no done view\n" << app->output();
    }
};

TEST_F(ReplacingForm, AnOlderArchiveOfTheProposedNameIsKept) {
    make_users_zip(x->scratch() / "data.zip");
    const std::string users = read_file(x->scratch() / "data.zip");
    ASSERT_NO_FATAL_FAILURE(open_form("data", "new data\n"));
    const FormPlaces places = compress_form_places({folder}, 1);
    click(places.preset);
    click(places.preset_item);
    ASSERT_NO_FATAL_FAILURE(create(places));
    EXPECT_EQ(read_file(x->scratch() / "data.zip"), users) << "the older archive was replaced";
    auto made = list_entries(x->scratch() / "data 2.zip");
    ASSERT_TRUE(made) << made.error().message();
    EXPECT_TRUE(std::any_of(made->entries.begin(), made->entries.end(),
                            [](const EntryInfo& e) { return e.name == "data/data.bin"; }));
}

TEST_F(ReplacingForm, APathTypedOntoAnExistingArchiveIsSaidBeforeItIsReplaced) {
    const fs::path existing = x->scratch() / "kept.zip";
    make_users_zip(existing);
    ASSERT_NO_FATAL_FAILURE(open_form("data", "new data\n"));
    EXPECT_FALSE(shows_notice(existing)) << "a notice with nothing in the way";
    type_output(existing);
    EXPECT_TRUE(shows_notice(existing)) << "nothing says that kept.zip will be replaced";
}

// Parts of s.zip beside the user's own s.zip, an unrelated s.001 and the
// rest of an older set (s.002 ... s.011): the form names them, the job writes
// its whole archive elsewhere, replaces what it said and leaves no older part.
TEST_F(ReplacingForm, SplittingReplacesOnlyWhatTheFormNamedAndLeavesNoOlderPart) {
    const fs::path archive = x->scratch() / "s.zip";
    make_users_zip(archive);
    const std::string users = read_file(archive);
    write_file(x->scratch() / "s.001", "an unrelated file of the user's\n");
    for (int part = 2; part <= 11; ++part) {
        write_file(x->scratch() / ("s.0" + std::string(part < 10 ? "0" : "") + std::to_string(part)), "older part\n");
    }
    ASSERT_NO_FATAL_FAILURE(open_form("s", noise(60u << 20)));  // three parts of 25 MiB
    const FormPlaces places = compress_form_places({folder}, kEmailPreset);
    click(places.preset);
    click(places.preset_item);
    type_output(archive);
    EXPECT_TRUE(shows_notice(archive)) << "nothing names the files in the way";
    ASSERT_NO_FATAL_FAILURE(create(places));

    EXPECT_EQ(read_file(archive), users) << "the user's s.zip is gone or changed";
    std::string joined;
    for (const char* part : {"s.001", "s.002", "s.003"}) joined += read_file(x->scratch() / part);
    for (int part = 4; part <= 11; ++part) {
        const std::string name = "s.0" + std::string(part < 10 ? "0" : "") + std::to_string(part);
        EXPECT_FALSE(fs::exists(x->scratch() / name)) << name << " of the older set stands";
    }
    write_file(x->scratch() / "joined.zip", joined);
    Progress progress{0};
    auto tested = test_zip_archive(x->scratch() / "joined.zip", progress);
    ASSERT_TRUE(tested) << tested.error().message();
    EXPECT_EQ(tested->passed, 1u);
    for (const auto& item : fs::directory_iterator(x->scratch())) {
        EXPECT_EQ(item.path().filename().native().find(".korvan-split"), std::string::npos) << "work folder left";
    }
}

}  // namespace
}  // namespace korvan::test
