#include "lib/common/map_guard.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <mutex>

namespace korvan {
namespace {

// Set by the handler on the thread whose access faulted.
thread_local bool t_faulted = false;
// Guarded calls running on this thread; a fault outside them keeps the default
// action, so code that never asked for this is not handed zeros silently.
thread_local int t_depth = 0;

void on_sigbus(int signal, siginfo_t* info, void*) {
    // Only a page past the end of a mapped file is repaired; anything else dies as by default.
    if (t_depth > 0 && info->si_code == BUS_ADRERR) {
        const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
        void* start = reinterpret_cast<void*>(reinterpret_cast<std::uintptr_t>(info->si_addr) & ~(page - 1));
        if (::mmap(start, page, PROT_READ | PROT_WRITE, MAP_FIXED | MAP_PRIVATE | MAP_ANONYMOUS, -1, 0) != MAP_FAILED) {
            t_faulted = true;
            return;
        }
    }
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

void install_handler() {
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction action {};
        action.sa_sigaction = on_sigbus;
        action.sa_flags = SA_SIGINFO;
        sigemptyset(&action.sa_mask);
        sigaction(SIGBUS, &action, nullptr);
    });
}

}  // namespace

bool run_guarded(void (*fn)(void*), void* context) {
    install_handler();
    const bool outer = std::exchange(t_faulted, false);
    {
        // Left even when fn throws.
        struct Depth {
            Depth() { ++t_depth; }
            ~Depth() { --t_depth; }
        } depth;
        fn(context);
    }
    const bool faulted = t_faulted;
    t_faulted = outer || faulted;
    return !faulted;
}

}  // namespace korvan
