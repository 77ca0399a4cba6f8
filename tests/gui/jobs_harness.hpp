// A KorvanApp whose workers are queued instead of started and whose clock the
// test sets, so launch, worker and poll run in a fixed order on one thread.
#pragma once

#include <chrono>
#include <deque>
#include <functional>

#include "gui/app.hpp"
#include "support/kept_names.hpp"

namespace korvan::test {

class JobHarness {
public:
    JobHarness() {
        app.seams.spawn = [this](std::function<void()> work) { queued.push_back(std::move(work)); };
        app.seams.now = [this] { return clock; };
        app.seams.engine.list = [](const fs::path&) -> Result<ArchiveListing> { return fail("no listing in this test"); };
    }
    JobHarness(const JobHarness&) = delete;
    JobHarness& operator=(const JobHarness&) = delete;

    // Runs every queued worker, oldest first.
    void run_workers() {
        while (!queued.empty()) {
            auto work = std::move(queued.front());
            queued.pop_front();
            work();
        }
    }
    void advance(double seconds) {
        clock += std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    }

    KorvanApp app;
    std::deque<std::function<void()>> queued;
    Instant clock = Instant{} + std::chrono::hours(1);
};

inline EntryInfo file_entry(std::string name, std::uint64_t size, std::uint64_t compressed, std::size_t index) {
    EntryInfo entry;
    entry.name = test::kept_name(name);
    entry.size = size;
    entry.compressed_size = compressed;
    entry.index = index;
    return entry;
}

inline EntryInfo dir_entry(std::string name, std::size_t index) {
    EntryInfo entry;
    entry.name = test::kept_name(name);
    entry.is_dir = true;
    entry.index = index;
    return entry;
}

}  // namespace korvan::test
