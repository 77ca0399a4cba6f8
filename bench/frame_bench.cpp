// Headless frames of the Browsing view over a listing of a million entries.
//
//   korvan-frame-bench make root|folders OUT.zip   writes the archive
//   korvan-frame-bench run root|folders|search ARCHIVE.zip
//
// `run` opens the archive as the window does (listing job, result polling),
// then draws frames of the real driver in a 1000 x 640 headless toolkit
// context and prints, per step, the CPU time of the process (all threads)
// and the wall time of one frame: the frame after a change, and the median
// and worst of the steady frames that follow. Last, the peak resident size.
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "gui/app.hpp"
#include "gui/core/launchers.hpp"
#include "gui_support/headless_ui.hpp"
#include "lib/common/byte_sink.hpp"
#include "lib/zip/zip_writer.hpp"

namespace korvan {
namespace {

constexpr std::size_t kEntries = 1'000'000;
constexpr std::size_t kFolders = 10'000;
constexpr int kSteadyFrames = 40;

std::string numbered(const char* stem, std::size_t n, int width) {
    char text[64];
    std::snprintf(text, sizeof text, "%s%0*zu", stem, width, n);
    return text;
}

int make(const std::string& shape, const char* out) {
    const int fd = ::open(out, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return std::perror(out), 1;
    FileSink sink(fd);
    zip::ZipWriter writer(sink);
    const std::uint8_t byte = 'x';
    zip::EntryOptions options{.method = zip::kMethodStored};
    for (std::size_t i = 0; i < kEntries; ++i) {
        std::string name = numbered("file_", i, 7) + ".txt";
        if (shape == "folders") name = numbered("dir_", i % kFolders, 5) + "/" + name;
        if (auto added = writer.add_whole(name, options, std::span(&byte, 1)); !added) {
            return std::fprintf(stderr, "%s\n", added.error().message().c_str()), 1;
        }
    }
    auto done = writer.finish();
    auto flushed = done ? sink.flush() : done;
    ::close(fd);
    if (!flushed) return std::fprintf(stderr, "%s\n", flushed.error().message().c_str()), 1;
    return 0;
}

double seconds_of(clockid_t clock) {
    timespec now{};
    ::clock_gettime(clock, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

struct FrameCost {
    double cpu_ms = 0, wall_ms = 0;
};

FrameCost timed_frame(test::HeadlessUi& ui, KorvanApp& app) {
    const double cpu = seconds_of(CLOCK_PROCESS_CPUTIME_ID), wall = seconds_of(CLOCK_MONOTONIC);
    ui.app_frame(app);
    return {(seconds_of(CLOCK_PROCESS_CPUTIME_ID) - cpu) * 1e3, (seconds_of(CLOCK_MONOTONIC) - wall) * 1e3};
}

// The frame after `change`, then the steady frames that follow it.
void measure(test::HeadlessUi& ui, KorvanApp& app, const char* step, const std::function<void()>& change) {
    change();
    const FrameCost first = timed_frame(ui, app);
    std::vector<double> cpu, wall;
    for (int i = 0; i < kSteadyFrames; ++i) {
        const FrameCost steady = timed_frame(ui, app);
        cpu.push_back(steady.cpu_ms);
        wall.push_back(steady.wall_ms);
    }
    std::sort(cpu.begin(), cpu.end());
    std::sort(wall.begin(), wall.end());
    std::printf("%-34s after change: cpu %8.2f ms  wall %8.2f ms | steady: cpu median %6.3f max %6.3f ms, "
                "wall median %6.3f ms\n",
                step, first.cpu_ms, first.wall_ms, cpu[cpu.size() / 2], cpu.back(), wall[wall.size() / 2]);
}

int run(const std::string& shape, const char* archive) {
    KorvanApp app;
    app.seams.spawn = [](std::function<void()> work) { work(); };  // the listing runs before the first frame
    test::HeadlessUi ui;
    ui.app_frame(app);  // the toolkit's first frame lays out nothing of interest
    measure(ui, app, "open (listing taken, root rows)", [&] { open_archive(app, archive); });
    if (!std::holds_alternative<state::Browsing>(app.state)) {
        return std::fprintf(stderr, "the archive did not open\n"), 1;
    }
    std::printf("%zu entries\n", std::get<state::Browsing>(app.state).entries.size());
    if (shape == "folders") {
        measure(ui, app, "enter a folder (100 files)", [&] { app.browse_prefix = "dir_05000/"; });
        measure(ui, app, "back to the root (10,000 folders)", [&] { app.browse_prefix.clear(); });
    } else if (shape == "search") {
        const auto search = [&](std::string query) { return [&app, query] { app.search_text = query; }; };
        measure(ui, app, "search \"f\"", search("f"));
        measure(ui, app, "search \"fi\" (one more letter)", search("fi"));
        measure(ui, app, "search \"file_09\"", search("file_09"));
        measure(ui, app, "search emptied", search(""));
    }
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    std::printf("peak resident: %.0f MB\n", double(usage.ru_maxrss) / 1024.0);
    return 0;
}

}  // namespace
}  // namespace korvan

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "make") == 0) return korvan::make(argv[2], argv[3]);
    if (argc == 4 && std::strcmp(argv[1], "run") == 0) return korvan::run(argv[2], argv[3]);
    std::fprintf(stderr, "usage: %s make root|folders OUT.zip | run root|folders|search ARCHIVE.zip\n", argv[0]);
    return 2;
}
