// Holding the Down key over a folder of large photos, headless with the real
// decoders and worker threads: one new selection per frame at 60 frames a
// second, then frames until the last selection's image is on screen.
//
//   korvan-preview-bench FOLDER [--frames N] [--make COUNT]
//   korvan-preview-bench --photo FILE [--make-megapixels N]
//
// --make fills FOLDER first with COUNT JPEG files of 4000 x 3000 pixels (a few
// distinct pictures under many names, hard-linked). Prints the peak resident
// memory, the decodes started, the most running at once and the time from the
// last key press to its preview on screen.
//
// --photo selects one large photograph (made first as a 4:3 JPEG of about N
// megapixels when asked) and prints the time from the press to its preview
// and the most memory the preview added.
#include <stb_image_write.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "gui/browser/preview_panel.hpp"
#include "gui/preview/preview_dispatch.hpp"
#include "gui/widgets/scoped.hpp"
#include "gui/window/polling.hpp"
#include "gui_support/headless_ui.hpp"
#include "gui_support/image_fixtures.hpp"
#include "lib/common/utf8.hpp"

namespace fs = std::filesystem;
using namespace korvan;
using BenchClock = std::chrono::steady_clock;

namespace {

constexpr int kWidth = 4000, kHeight = 3000, kDistinct = 6;
constexpr auto kFrame = std::chrono::microseconds(16'667);

void make_corpus(const fs::path& folder, int count) {
    fs::create_directories(folder);
    std::vector<fs::path> sources;
    std::vector<unsigned char> rgb(std::size_t(kWidth) * kHeight * 3);
    for (int k = 0; k < kDistinct; ++k) {
        unsigned seed = 12345u + k;
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                seed = seed * 1103515245u + 12345u;
                const int grain = static_cast<int>((seed >> 16) & 15);
                unsigned char* p = &rgb[(std::size_t(y) * kWidth + x) * 3];
                p[0] = static_cast<unsigned char>((x * 255 / kWidth + k * 40 + grain) & 255);
                p[1] = static_cast<unsigned char>((y * 255 / kHeight + grain) & 255);
                p[2] = static_cast<unsigned char>(((x / 64 + y / 64) * 17 + k * 13) & 255);
            }
        }
        sources.push_back(folder / ("source" + std::to_string(k) + ".jpeg.src"));
        stbi_write_jpg(sources.back().c_str(), kWidth, kHeight, 3, rgb.data(), 90);
    }
    for (int i = 0; i < count; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "img%04d.jpg", i);
        std::error_code ec;
        fs::create_hard_link(sources[i % kDistinct], folder / name, ec);
        if (ec) fs::copy_file(sources[i % kDistinct], folder / name, fs::copy_options::overwrite_existing);
    }
}

class FakeTexture : public Texture {
public:
    void* id() const override { return nullptr; }
};

long peak_rss_kib() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

double resident_mib() {
    long pages = 0, resident = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(statm);
    }
    return double(resident) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

void pane(KorvanApp& app) {
    ImGui::SetNextWindowPos({500, 0});
    ImGui::SetNextWindowSize({500, 640});
    ScopedWindow window("##target", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
    render_preview_panel(app);
}

// The kernel's peak resident size in MiB, and its reset to what is resident now.
double peak_resident_mib() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("VmHWM:")) return std::stod(line.substr(6)) / 1024.0;
    }
    return 0;
}
void reset_peak_resident() { std::ofstream("/proc/self/clear_refs") << "5"; }

void make_photo(const fs::path& file, double megapixels) {
    const int width = static_cast<int>(std::lround(std::sqrt(megapixels * 1e6 * 4 / 3)));
    const int height = width * 3 / 4;
    const std::string jpeg = test::large_jpeg_bytes(width, height);
    std::ofstream(file, std::ios::binary).write(jpeg.data(), static_cast<std::streamsize>(jpeg.size()));
}

// One selection of a large photograph, the frames until its preview shows.
int photo_run(const fs::path& file) {
    KorvanApp app;
    app.seams.upload_texture = [](const std::string&, const ImagePreviewData&) { return std::make_unique<FakeTexture>(); };
    app.preview_visible = true;
    test::HeadlessUi ui;
    ui.frame([] {});  // fonts built
    const double before = resident_mib();
    reset_peak_resident();
    const auto press = BenchClock::now();
    trigger_fs_preview(app, file);
    const auto deadline = press + std::chrono::seconds(20);
    auto tick = press;
    while (!app.preview.image && !app.preview.error && BenchClock::now() < deadline) {
        ui.frame([&] {
            poll_background_results(app);
            pane(app);
        });
        tick += kFrame;
        std::this_thread::sleep_until(tick);
    }
    const double ms = std::chrono::duration<double, std::milli>(BenchClock::now() - press).count();
    std::printf("photo                       %s, %ju bytes\n", file.c_str(), std::uintmax_t(fs::file_size(file)));
    if (!app.preview.image) {
        std::printf("press to its preview        not shown: %s\n", app.preview.error ? app.preview.error->c_str() : "timed out");
        return 1;
    }
    std::printf("press to its preview        %.0f ms   (goal: within 1000 ms), shown at %ux%u\n", ms,
                app.preview.image->width, app.preview.image->height);
    std::printf("memory the preview added    %.1f MiB at most   (goal: under 150 MiB)\n", peak_resident_mib() - before);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 3 && std::strcmp(argv[1], "--photo") == 0) {
        if (argc >= 5 && std::strcmp(argv[3], "--make-megapixels") == 0) make_photo(argv[2], std::atof(argv[4]));
        return photo_run(argv[2]);
    }
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FOLDER [--frames N] [--make COUNT] | --photo FILE [--make-megapixels N]\n",
                     argv[0]);
        return 2;
    }
    const fs::path folder = argv[1];
    int frames = 300;
    for (int i = 2; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--frames") == 0) frames = std::atoi(argv[i + 1]);
        if (std::strcmp(argv[i], "--make") == 0) make_corpus(folder, std::atoi(argv[i + 1]));
    }
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.path().extension() == ".jpg") files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    if (files.size() < static_cast<std::size_t>(frames)) {
        std::fprintf(stderr, "%zu images in %s, fewer than the %d frames\n", files.size(), folder.c_str(), frames);
        return 2;
    }

    std::atomic<int> started{0}, running{0}, most{0};
    // When the latest worker was started and how long it ran (the last one is the final request's).
    std::atomic<BenchClock::rep> last_start{0}, last_run{0};
    KorvanApp app;
    app.seams.spawn = [&](std::function<void()> work) {
        ++started;
        const auto spawned = BenchClock::now();
        last_start = spawned.time_since_epoch().count();
        std::thread([&, spawned, work = std::move(work)] {
            const int now = ++running;
            int seen = most.load();
            while (now > seen && !most.compare_exchange_weak(seen, now)) {
            }
            work();
            if (last_start.load() == spawned.time_since_epoch().count()) {
                last_run = (BenchClock::now() - spawned).count();
            }
            --running;
        }).detach();
    };
    app.seams.upload_texture = [](const std::string&, const ImagePreviewData&) { return std::make_unique<FakeTexture>(); };
    app.preview_visible = true;

    test::HeadlessUi ui;
    ui.frame([] {});  // fonts built: the window's own memory, before any preview
    const double before = resident_mib();
    double highest = before;
    const auto frame = [&] {
        ui.frame([&] {
            poll_background_results(app);
            pane(app);
        });
        highest = std::max(highest, resident_mib());
    };
    auto tick = BenchClock::now();
    for (int f = 0; f < frames; ++f) {
        trigger_fs_preview(app, files[f]);  // what the table does for a Down key press
        frame();
        tick += kFrame;
        std::this_thread::sleep_until(tick);
    }
    const auto last_press = tick - kFrame;
    const std::string last_name = lossy_utf8(files[frames - 1].native());
    const auto deadline = BenchClock::now() + std::chrono::seconds(20);
    while (!(app.preview.image && app.preview.image->name == last_name) && BenchClock::now() < deadline) {
        frame();
        tick += kFrame;
        std::this_thread::sleep_until(tick);
    }
    const bool shown = app.preview.image && app.preview.image->name == last_name;
    const double latency_ms = std::chrono::duration<double, std::milli>(BenchClock::now() - last_press).count();
    while (running.load() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));

    std::printf("frames with a key press     %d (one selection each, %zu images in the folder)\n", frames, files.size());
    std::printf("decodes started             %d\n", started.load());
    std::printf("most running at once        %d   (goal: at most 2)\n", most.load());
    std::printf("peak resident memory        %.1f MiB   (goal: under 400 MiB)\n", peak_rss_kib() / 1024.0);
    std::printf("  resident before scrolling %.1f MiB (fonts baked), highest while scrolling %.1f MiB\n", before,
                highest);
    if (shown) {
        const auto ms = [](BenchClock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); };
        const BenchClock::time_point final_start{BenchClock::duration(last_start.load())};
        std::printf("last press to its preview   %.0f ms   (goal: within 300 ms)\n", latency_ms);
        std::printf("  of which waiting for the lane %.0f ms, its read, decode and reduction %.0f ms\n",
                    ms(final_start - last_press), ms(BenchClock::duration(last_run.load())));
    } else {
        std::printf("last press to its preview   not shown within 20 s\n");
    }
    return shown ? 0 : 1;
}
