// Reading a mapped file that another process truncates raises SIGBUS. Code
// that touches an archive or output map runs under this guard, so such a
// fault becomes an error of the operation instead of ending the process.
//
// The handler puts a page of zeros where the missing page was and marks the
// faulting thread; the access then goes on reading zeros. Other threads that
// later read that page see zeros too, which their CRC-32 and format checks
// reject, so no damaged data passes as good.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "lib/common/error.hpp"

namespace korvan {

// Runs fn(context); returns false if a part of a map vanished under it.
bool run_guarded(void (*fn)(void*), void* context);

template <class F>
bool guarded(F&& f) {
    return run_guarded([](void* p) { (*static_cast<std::remove_reference_t<F>*>(p))(); }, &f);
}

inline constexpr std::string_view kArchiveChanged = "i/o error: the file changed while it was read";
inline std::unexpected<Error> archive_changed() { return fail(std::string(kArchiveChanged)); }

}  // namespace korvan
