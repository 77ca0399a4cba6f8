// A folder of 100,000 files in the right pane beside a large archive on the
// left: the time of re-reading the folder, and the CPU time of steady frames
// of the Browsing screen in a 1000 x 640 headless toolkit context.
//
//   korvan-panes-bench make DIR             fills DIR with 100,000 empty files
//   korvan-panes-bench run ARCHIVE.zip DIR  opens the archive, shows DIR, measures
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "gui/app.hpp"
#include "gui/core/fs_listing.hpp"
#include "gui/core/launchers.hpp"
#include "gui_support/headless_ui.hpp"

namespace korvan {
namespace {

constexpr std::size_t kFiles = 100'000;
constexpr int kRuns = 5;
constexpr int kSteadyFrames = 60;

// Names in mixed case and script, so the order's keys are not plain ASCII.
constexpr const char* kStems[] = {"file_", "File_", "ÄRGER_", "ärger_", "файл_", "Файл_", "ファイル_", "Ωmega_"};

int make(const char* dir) {
    std::filesystem::create_directories(dir);
    char name[128];
    for (std::size_t i = 0; i < kFiles; ++i) {
        std::snprintf(name, sizeof name, "%s/%s%06zu.txt", dir, kStems[i % std::size(kStems)], (i * 7919) % kFiles);
        const int fd = ::open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0) return std::perror(name), 1;
        ::close(fd);
    }
    return 0;
}

double now_ms(clockid_t clock) {
    timespec t{};
    ::clock_gettime(clock, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) * 1e-6;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

int run(const char* archive, const char* dir) {
    KorvanApp app;
    app.seams.spawn = [](std::function<void()> work) { work(); };  // the listing runs before the first frame
    test::HeadlessUi ui;
    ui.app_frame(app);
    open_archive(app, archive);
    ui.app_frame(app);
    if (!std::holds_alternative<state::Browsing>(app.state)) return std::fprintf(stderr, "the archive did not open\n"), 1;
    std::printf("%zu entries on the left\n", std::get<state::Browsing>(app.state).entries.size());

    app.target_pane.current_dir = dir;
    std::vector<double> refresh;
    for (int i = 0; i < kRuns; ++i) {
        const double start = now_ms(CLOCK_MONOTONIC);
        refresh_target_dir(app);
        refresh.push_back(now_ms(CLOCK_MONOTONIC) - start);
    }
    std::printf("refresh_target_dir: %zu rows, median %.1f ms, worst %.1f ms\n", app.target_pane.entries.size(),
                median(refresh), *std::max_element(refresh.begin(), refresh.end()));

    app.preview_visible = false;
    app.right_pane_focused = true;
    app.target_pane.selected = app.target_pane.entries.size() / 2;
    app.target_pane.reveal_selected = true;
    for (int i = 0; i < 3; ++i) ui.app_frame(app);
    std::vector<double> cpu;
    for (int i = 0; i < kSteadyFrames; ++i) {
        const double start = now_ms(CLOCK_PROCESS_CPUTIME_ID);
        ui.app_frame(app);
        cpu.push_back(now_ms(CLOCK_PROCESS_CPUTIME_ID) - start);
    }
    std::printf("steady frame: cpu median %.3f ms, worst %.3f ms\n", median(cpu), *std::max_element(cpu.begin(), cpu.end()));
    return 0;
}

}  // namespace
}  // namespace korvan

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "make") == 0) return korvan::make(argv[2]);
    if (argc == 4 && std::strcmp(argv[1], "run") == 0) return korvan::run(argv[2], argv[3]);
    std::fprintf(stderr, "usage: %s make DIR | run ARCHIVE.zip DIR\n", argv[0]);
    return 2;
}
