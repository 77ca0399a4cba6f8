// Reading a mapped file that another process truncates raises SIGBUS. Code
// that touches an archive or output map runs under this guard, so such a
// fault becomes an error of the operation instead of ending the process.
#pragma once

#include <utility>

namespace korvan::zip {

// Runs fn(context); returns false if a SIGBUS interrupted it. `fn` must hold
// no objects with destructors while it touches the map: on a fault the stack
// is unwound with siglongjmp.
bool run_guarded(void (*fn)(void*), void* context);

template <class F>
bool guarded(F&& f) {
    return run_guarded([](void* p) { (*static_cast<std::remove_reference_t<F>*>(p))(); }, &f);
}

inline constexpr const char* kArchiveChanged = "i/o error: the file changed while it was read";

}  // namespace korvan::zip
