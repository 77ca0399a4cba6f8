// Browsing an archive in the real window: the header cells and rows of the
// entry list, entering a folder, opening a nested ZIP and coming back by the
// parent row, all by mouse and keys under Xvfb.
#include <gtest/gtest.h>

#include <unistd.h>

#include "window/entry_list_screen.hpp"

namespace korvan::test {
namespace {

using namespace std::chrono_literals;

// Runs of text across the header band, split where 12 columns have none.
std::vector<std::pair<int, int>> header_labels(const Screenshot& shot, const AppWindow& app) {
    std::vector<std::pair<int, int>> labels;
    int gap = 1000;
    for (int x = kListLeft; x < kListRight; ++x) {
        bool any = false;
        for (int y = kHeaderTop + 4; y < kHeaderBottom - 4 && !any; ++y) any = list_ink(shot.at(app.left() + x, app.top() + y));
        if (any && gap >= 12) labels.push_back({x, x});
        if (any) labels.back().second = x;
        gap = any ? 0 : gap + 1;
    }
    return labels;
}

// docs/ (readme.md, img/pic.png), inner.zip (deep.txt), top.txt, as the zip tool writes them.
fs::path make_archive(const fs::path& dir) {
    write_file(dir / "src/top.txt", "hello\n");
    write_file(dir / "src/docs/readme.md", "# readme\n");
    write_file(dir / "src/docs/img/pic.png", std::string(3000, 'p'));
    write_file(dir / "inner/deep.txt", "deep\n");
    EXPECT_EQ(run({"zip", "-q", (dir / "src/inner.zip").native(), "deep.txt"}, dir / "inner").status, 0);
    EXPECT_EQ(run({"zip", "-qr", (dir / "sample.zip").native(), "docs", "inner.zip", "top.txt"}, dir / "src").status, 0);
    return dir / "sample.zip";
}

TEST(BrowseWindow, FoldersNestedArchiveAndTheWayBack) {
    if (!have_tool("zip") || !have_tool("xdotool")) GTEST_SKIP() << "no zip or xdotool";
    auto x = Xvfb::start();
    if (!x) GTEST_SKIP() << "no Xvfb";
    const fs::path archive = make_archive(x->scratch());
    // The copies of nested archives go below the scratch folder.
    AppWindow app(*x, {archive.native()}, {"TMPDIR=" + x->scratch().native()});
    ASSERT_TRUE(app.ok()) << app.output();
    const auto rows_are = [&](int n) {
        return [&, n](const Screenshot& s) { return rows_with_text(s, app) == n; };
    };
    const auto away = [&] { x->move(app.left() + 750, app.top() + 300); };  // no hover look on the rows
    const auto click_row = [&](int row) {
        x->click(app.left() + kNameLeft + 20, app.top() + row_centre(row));
        Xvfb::settle(300ms);
    };

    // The root: "..", docs, inner.zip, top.txt under six header cells.
    auto root = wait_for_screen(*x, rows_are(4));
    ASSERT_TRUE(root) << app.output();
    const auto labels = header_labels(*root, app);
    EXPECT_EQ(labels.size(), 6u);  // Name, Size, Packed, Kind, Method, Modified (cut to its width)
    const int name_header_width = labels.empty() ? 0 : labels[0].second - labels[0].first;

    // Into docs by click and Enter: "..", img, readme.md; the header names the folder.
    click_row(1);
    x->key("Return");
    away();
    auto docs = wait_for_screen(*x, rows_are(3));
    ASSERT_TRUE(docs);
    const auto docs_labels = header_labels(*docs, app);
    ASSERT_FALSE(docs_labels.empty());
    EXPECT_GT(docs_labels[0].second - docs_labels[0].first, name_header_width + 20);

    // One click on the parent row leads back.
    click_row(0);
    away();
    ASSERT_TRUE(wait_for_screen(*x, rows_are(4)));

    // The nested archive opens in place: "..", deep.txt.
    click_row(2);
    x->key("Return");
    away();
    ASSERT_TRUE(wait_for_screen(*x, rows_are(2))) << app.output();
    EXPECT_TRUE(fs::exists(x->scratch() / ("korvan-" + std::to_string(::geteuid())) / "korvan_nested" / "inner.zip"));

    // Its parent row opens the enclosing archive again.
    click_row(0);
    away();
    EXPECT_TRUE(wait_for_screen(*x, rows_are(4))) << app.output();
}

}  // namespace
}  // namespace korvan::test
