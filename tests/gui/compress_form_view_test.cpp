// The compression form and the result views in headless frames: what each
// preset shows, when "Create Archive" responds, the requests the form makes,
// and where "Done" of each view leads.
#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>

#include "gui/window/compress_form_logic.hpp"
#include "gui_support/headless_ui.hpp"
#include "jobs_harness.hpp"
#include "support/temp_dir.hpp"

namespace korvan {
namespace {

using test::HeadlessUi;

// The harness owns the app. The engine's compress seam is replaced to record the options it
// receives and report an empty success, so no archive is written. The constructor draws once so
// the probe has items before the first click.
struct FormView : ::testing::Test {
    test::JobHarness h;
    KorvanApp& app = h.app;
    test::TempDir dir;
    HeadlessUi ui{{1000, 900}};  // tall enough for the whole form with every row shown
    std::vector<CompressOptions> compressed;

    FormView() {
        test::write_file(dir / "a.txt", "a");
        app.state = make_compress_setup({dir / "a.txt"});
        app.seams.engine.compress = [this](const std::vector<std::string>&, const fs::path&,
                                           const CompressOptions& options, Progress&) -> Result<CompressResult> {
            compressed.push_back(options);
            return CompressResult{};
        };
        draw();
    }
    // Throws once the app has left the form, for example after Create starts compressing.
    state::CompressSetup& form() { return std::get<state::CompressSetup>(app.state); }
    void draw() {
        ui.frame([&] { test::central_panel(app); });
    }
    bool shows(const char* name) const { return ui.probe().has(name); }
    // Draws a frame first, so the target is where the current state puts it
    // (and a drop-down list opened by the last click has its place).
    void click(const std::string& name) {
        draw();
        ASSERT_TRUE(shows(name.c_str())) << name;
        // The click's frames draw the same central panel, so the button's action runs in them.
        ui.click(ui.probe().items.at(name).center(), [&] { test::central_panel(app); });
    }
    // Clicks into a field and types into it.
    void type_into(const char* field, std::string_view text) {
        click(field);
        ui.type(text);
        // Two frames after typing let the form's field take the text before the test reads it.
        draw();
        draw();
    }
    // Whether the toolkit still holds `text` in its text-edit buffers.
    static bool toolkit_holds(std::string_view text) {
        // This reads the toolkit's internal edit state directly. Each buffer is searched across
        // its whole capacity, not just the current text, so bytes left past the end still count as
        // held.
        const ImGuiInputTextState& edit = ImGui::GetCurrentContext()->InputTextState;
        const std::string_view utf8(edit.TextA.Data == nullptr ? "" : edit.TextA.Data,
                                    static_cast<std::size_t>(edit.TextA.Capacity));
        const std::string_view initial(edit.InitialTextA.Data == nullptr ? "" : edit.InitialTextA.Data,
                                       static_cast<std::size_t>(edit.InitialTextA.Capacity));
        bool wide = false;
        // The wide buffer stores one ImWchar per character, so the ASCII text is compared one
        // character at a time at each offset.
        for (int i = 0; i + static_cast<int>(text.size()) <= edit.TextW.Capacity && !wide; ++i) {
            wide = std::equal(text.begin(), text.end(), edit.TextW.Data + i,
                              [](char c, ImWchar w) { return static_cast<ImWchar>(c) == w; });
        }
        return wide || utf8.find(text) != std::string_view::npos || initial.find(text) != std::string_view::npos;
    }
};

// A fresh form shows all six cards and one input row. Level, part size and password stay hidden
// until a method, split or encryption asks for them. A single input is enough to start.
TEST_F(FormView, AFreshFormShowsItsDefaults) {
    for (const char* card : {"form.card.input", "form.card.output", "form.card.compression", "form.card.split",
                             "form.card.encryption", "form.card.metadata"}) {
        EXPECT_TRUE(shows(card)) << card;
    }
    EXPECT_EQ(ui.probe().hits.at("form.input.row"), 1);
    EXPECT_TRUE(shows("form.metadata_note"));
    EXPECT_FALSE(shows("form.level") || shows("form.split_size") || shows("form.password"));
    click("form.create");
    EXPECT_TRUE(std::holds_alternative<state::Compressing>(app.state)) << "creatable with one input";
}

// The rows are drawn only when the preset needs them. Mismatch never shows because both password
// fields are empty.
TEST_F(FormView, EachPresetShowsItsRows) {
    for (std::size_t i = 0; i < compress_presets().size(); ++i) {
        choose_preset(form(), i);
        draw();
        const CompressPreset& preset = compress_presets()[i];
        EXPECT_EQ(shows("form.level"), level_range(preset.method).has_value()) << preset.name;
        EXPECT_EQ(shows("form.password"), preset.encryption != EncryptionKind::NoEncryption) << preset.name;
        EXPECT_EQ(shows("form.split_size"), preset.split_size.has_value()) << preset.name;
        EXPECT_FALSE(shows("form.mismatch"));
    }
}

// The card column is at least 340 wide with a 12 margin, so at 300 and at 364 (340 + 2 × 12) it
// starts at 12. At 1000 it stops at 560 and is centred: (1000 - 560) / 2 = 220.
TEST_F(FormView, TheCardColumnIsClampedAndCentred) {
    for (const auto& [width, card, left] : {std::tuple{300.0f, 340.0f, 12.0f}, std::tuple{364.0f, 340.0f, 12.0f},
                                            std::tuple{1000.0f, 560.0f, 220.0f}}) {
        HeadlessUi narrow({width, 640});
        narrow.frame([&] { test::central_panel(app); });
        for (const char* name : {"form.card.input", "form.card.metadata"}) {
            const auto rect = narrow.probe().items.at(name);
            EXPECT_FLOAT_EQ(rect.width(), card) << width;
            EXPECT_FLOAT_EQ(rect.min.x, left) << width;
        }
    }
}

// Each list is opened by one click and an item picked by the next; the click helper draws first so
// the open list has its place. Changing the method by hand resets the level to Deflate's 6 but
// keeps preset 4 shown.
TEST_F(FormView, ThePresetListAndTheMethodBoxChange) {
    click("form.preset");
    click("form.preset.item4");  // "Zstd Best"
    EXPECT_EQ(form().selected_preset, 4u);
    EXPECT_EQ(form().level, 19);
    EXPECT_TRUE(shows("form.level"));
    click("form.method");
    click("form.method.item2");  // "Deflate"
    EXPECT_EQ(form().method, CompressMethod::Deflate);
    EXPECT_EQ(form().level, 6);
    EXPECT_EQ(form().selected_preset, 4u) << "editing by hand keeps the preset shown";
}

TEST_F(FormView, EncryptionWaitsForAPasswordThatMatches) {
    click("form.preset");
    click("form.preset.item6");  // "Encrypted (AES-256 + Deflate)"
    ASSERT_TRUE(form().encrypt);
    click("form.create");
    EXPECT_TRUE(std::holds_alternative<state::CompressSetup>(app.state)) << "no password yet";

    // The values differ only in the case of their last letter, which is enough to block Create.
    type_into("form.password", "secret");
    type_into("form.confirm", "secreT");
    EXPECT_TRUE(shows("form.mismatch"));
    click("form.create");
    EXPECT_TRUE(std::holds_alternative<state::CompressSetup>(app.state)) << "the passwords differ";

    // Clearing the confirmation hides the mismatch and lets Create start, since an empty
    // confirmation does not block.
    form().password_confirm.clear();
    draw();
    EXPECT_FALSE(shows("form.mismatch"));
    click("form.create");
    ASSERT_TRUE(std::holds_alternative<state::Compressing>(app.state));
    ASSERT_EQ(app.jobs.size(), 1u);
    EXPECT_EQ(app.jobs[0].name, "a.zip");
    EXPECT_EQ(app.jobs[0].kind, "Compress");
    EXPECT_EQ(app.archive_name, "a.zip");
    EXPECT_TRUE(app.toasts.empty());
    // One more frame after leaving the form must have cleared the toolkit's copy of the password.
    draw();
    EXPECT_FALSE(toolkit_holds("secret")) << "the field's edit copy outlived the form";

    // Running the queued worker calls the recording seam once, with the preset's encryption and
    // level and the typed password.
    h.run_workers();
    ASSERT_EQ(compressed.size(), 1u);
    EXPECT_EQ(compressed[0].password, "secret");
    EXPECT_EQ(compressed[0].encryption, EncryptionKind::Aes256);
    EXPECT_EQ(compressed[0].level, 6);
}

TEST_F(FormView, LeavingTheFormMidEditForgetsThePassword) {
    form().encrypt = true;
    draw();
    click("form.password");
    ui.type("typed-away");
    draw();
    ASSERT_TRUE(toolkit_holds("typed-away"));
    // The state changes while the password field is still active. The next frame must still drop
    // the toolkit's buffers.
    app.state = state::DropZone{};  // as a drop or a menu command does, while the field is being edited
    draw();
    EXPECT_FALSE(toolkit_holds("typed-away"));
}

// The old values differ so the mismatch is showing. Generate then puts the same 20-character
// password in both fields, which makes the form creatable.
TEST_F(FormView, GeneratePasswordFillsBothFields) {
    form().encrypt = true;
    draw();
    form().password = "old";
    form().password_confirm = "other";
    draw();
    ASSERT_TRUE(shows("form.mismatch"));
    click("form.generate");
    EXPECT_EQ(form().password.view().size(), 20u);
    EXPECT_EQ(form().password, form().password_confirm);
    EXPECT_TRUE(can_create(form()));
}

// Each button leaves one pending dialog request, and the second replaces the first. The save
// dialog proposes the file name from the form's output path.
TEST_F(FormView, AddAndBrowseLeaveRequests) {
    click("form.add");
    ASSERT_TRUE(app.pending_dialog);
    EXPECT_TRUE(std::holds_alternative<dialog::CompressFiles>(*app.pending_dialog));
    click("form.browse");
    ASSERT_TRUE(std::holds_alternative<dialog::SaveArchiveAs>(*app.pending_dialog));
    EXPECT_EQ(std::get<dialog::SaveArchiveAs>(*app.pending_dialog).proposed_name, "a.zip");
}

// A folder as output gives an error toast, and the app stays on the form. A zero part size adds a
// second toast with its own message. Neither attempt queues a job.
TEST_F(FormView, ARefusedStartStaysInTheFormWithAToast) {
    fs::create_directories(dir / "taken");
    form().output_path = (dir / "taken").native();
    click("form.create");
    EXPECT_TRUE(std::holds_alternative<state::CompressSetup>(app.state));
    ASSERT_EQ(app.toasts.size(), 1u);
    EXPECT_EQ(app.toasts[0].kind, ToastKind::Error);
    form().output_path = (dir / "new.zip").native();
    form().split_enabled = true;
    form().split_size_text = "0";
    click("form.create");
    ASSERT_EQ(app.toasts.size(), 2u);
    EXPECT_EQ(app.toasts[1].message, "Part size is not usable: 0 MB");
    EXPECT_TRUE(h.queued.empty()) << "no job was started";
}

// Cancel goes back to the drop zone, clears the job list and sets the light palette even though
// dark was set.
TEST_F(FormView, CancelReturnsToTheStartState) {
    app.palette = dark_palette();
    app.jobs.push_back(JobRecord{});
    click("form.cancel");
    EXPECT_TRUE(std::holds_alternative<state::DropZone>(app.state));
    EXPECT_TRUE(app.jobs.empty());
    EXPECT_EQ(app.palette, light_palette());
}

// Unlike FormView, nothing is drawn in the constructor, and click does not draw first. Each test
// must draw before it clicks.
struct ResultView : ::testing::Test {
    test::JobHarness h;
    KorvanApp& app = h.app;
    HeadlessUi ui;

    void draw() {
        ui.frame([&] { test::central_panel(app); });
    }
    void click(const char* name) {
        ASSERT_TRUE(ui.probe().has(name)) << name;
        ui.click(ui.probe().items.at(name).center(), [&] { test::central_panel(app); });
    }
    // The first `failures` entries are marked failed and the rest passed, with the counts set to
    // match.
    static ArchiveTestResult tested(std::size_t count, std::size_t failures) {
        ArchiveTestResult result;
        for (std::size_t i = 0; i < count; ++i) {
            const bool ok = i >= failures;
            result.entries.push_back({"entry" + std::to_string(i), 0xABC, ok ? 0xABCu : 0x123u, ok});
        }
        result.tested = count;
        result.failed = failures;
        result.passed = count - failures;
        return result;
    }
};

// Done on the compress result empties the job list and returns to the drop zone.
TEST_F(ResultView, CompressDoneShowsItsLineAndDoneResets) {
    app.state = state::CompressDone{CompressResult{{"/x/a.zip"}, 3, 10u << 20, 4u << 20, 2.0, CompressMethod::Deflate}};
    app.archive_name = "a.zip";
    app.jobs.push_back(JobRecord{});
    draw();
    EXPECT_FLOAT_EQ(ui.probe().items.at("result.disc").width(), 64);
    EXPECT_TRUE(ui.probe().has("compress_done.stats"));
    click("compress_done.button0");
    EXPECT_TRUE(std::holds_alternative<state::DropZone>(app.state));
    EXPECT_TRUE(app.jobs.empty());
}

// With no failures there is no table, and Done sits 28 below the summary. Done reopens the archive
// when a path is known and goes to the drop zone when it is not.
TEST_F(ResultView, AllPassedHasNoTableAndDoneOpensTheArchiveAgain) {
    app.state = state::TestDone{tested(0, 0)};
    app.archive_path = "/x/a.zip";
    draw();
    EXPECT_FALSE(ui.probe().has("test.table"));
    EXPECT_FLOAT_EQ(ui.probe().items.at("test.done0").min.y, ui.probe().items.at("test.summary").max.y + 28);
    click("test.done0");
    EXPECT_TRUE(std::holds_alternative<state::Loading>(app.state));
    EXPECT_EQ(app.archive_path, fs::path("/x/a.zip"));

    app.state = state::TestDone{tested(2, 0)};
    app.archive_path.reset();
    draw();
    click("test.done0");
    EXPECT_TRUE(std::holds_alternative<state::DropZone>(app.state));
}

// Drawing fills failed_rows with the indices of the failed entries, here 3 and 7, and only those
// get table rows. The table ends above Done.
TEST_F(ResultView, TheTableListsExactlyTheFailedEntries) {
    ArchiveTestResult result = tested(10, 0);
    for (std::size_t i : {3u, 7u}) result.entries[i].ok = false;
    result.failed = 2;
    result.passed = 8;
    app.state = state::TestDone{result};
    draw();
    ASSERT_TRUE(ui.probe().has("test.table"));
    EXPECT_EQ(ui.probe().hits.at("test.row"), 2);
    EXPECT_EQ(std::get<state::TestDone>(app.state).failed_rows, (std::vector<std::size_t>{3, 7}));
    EXPECT_LT(ui.probe().items.at("test.table").max.y, ui.probe().items.at("test.done0").min.y);
}

// After three frames only the visible rows are drawn, between 4 and 59, while failed_rows still
// lists all 100,000. Done stays within the 640-high screen.
TEST_F(ResultView, AHundredThousandFailuresDrawOnlyTheVisibleRows) {
    app.state = state::TestDone{tested(100'000, 100'000)};
    for (int frame = 0; frame < 3; ++frame) draw();
    EXPECT_GT(ui.probe().hits.at("test.row"), 3);
    EXPECT_LT(ui.probe().hits.at("test.row"), 60);
    EXPECT_EQ(std::get<state::TestDone>(app.state).failed_rows->size(), 100'000u);
    EXPECT_LE(ui.probe().items.at("test.done0").max.y, 640) << "Done stays on screen";
}

// A single 3000-character word has to break within the 1000-wide view, making the message taller
// than 100. The home button goes below it.
TEST_F(ResultView, ALongErrorWrapsInsideTheView) {
    app.state = state::Error{std::string(3000, 'x')};  // one word, longer than any line
    draw();
    const auto message = ui.probe().items.at("error.message");
    EXPECT_LE(message.max.x, 1000);
    EXPECT_GT(message.height(), 100);
    EXPECT_GT(ui.probe().items.at("error.home").min.y, message.max.y);
}

}  // namespace
}  // namespace korvan
