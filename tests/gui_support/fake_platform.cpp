/*
 * Records each process request in `calls` and answers run_and_wait from the per-program queues in
 * `answers`, taking one queued output per call.
 */
#include "gui_support/fake_platform.hpp"

namespace korvan::test {

Result<platform::ProcessOutput> FakePlatform::run_and_wait(const std::vector<std::string>& argv,
                                                           std::chrono::milliseconds) {
    calls.push_back({argv, true});
    auto it = answers.find(argv.empty() ? std::string() : argv.front());
    // An empty argv looks up the empty name; a missing or exhausted queue yields a default output.
    if (it == answers.end() || it->second.empty()) return platform::ProcessOutput{0, false, {}, {}};
    platform::ProcessOutput out = std::move(it->second.front());
    it->second.pop_front();
    return out;
}

Result<void> FakePlatform::spawn_detached(const std::vector<std::string>& argv) {
    calls.push_back({argv, false});
    return {};
}

}  // namespace korvan::test
