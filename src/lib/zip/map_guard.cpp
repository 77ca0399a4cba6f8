#include "lib/zip/map_guard.hpp"

#include <csetjmp>
#include <csignal>
#include <mutex>

namespace korvan::zip {
namespace {

// Set only while a guarded call runs on this thread.
thread_local sigjmp_buf* t_landing = nullptr;

void on_sigbus(int signal, siginfo_t*, void*) {
    if (t_landing != nullptr) siglongjmp(*t_landing, 1);
    // Not a guarded access: die as the default action would.
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

void install_handler() {
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction action {};
        action.sa_sigaction = on_sigbus;
        // NODEFER: the jump leaves the handler, so the signal must not stay blocked.
        action.sa_flags = SA_SIGINFO | SA_NODEFER;
        sigemptyset(&action.sa_mask);
        sigaction(SIGBUS, &action, nullptr);
    });
}

}  // namespace

bool run_guarded(void (*fn)(void*), void* context) {
    install_handler();
    sigjmp_buf landing;
    sigjmp_buf* const outer = t_landing;
    if (sigsetjmp(landing, 0) != 0) {
        t_landing = outer;
        return false;
    }
    t_landing = &landing;
    fn(context);
    t_landing = outer;
    return true;
}

}  // namespace korvan::zip
