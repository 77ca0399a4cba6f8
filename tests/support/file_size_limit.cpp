/*
 * Ignores SIGXFSZ and lowers the soft RLIMIT_FSIZE for the object's lifetime; the destructor puts
 * back the saved limit and handler.
 */
#include "support/file_size_limit.hpp"

#include <cstdlib>

namespace korvan::test {

FileSizeLimit::FileSizeLimit(std::uint64_t bytes) {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    if (::sigaction(SIGXFSZ, &ignore, &previous_action_) != 0 || ::getrlimit(RLIMIT_FSIZE, &previous_) != 0) {
        std::abort();
    }
    rlimit limit = previous_;
    // Only the soft limit changes; the hard limit stays as saved.
    limit.rlim_cur = static_cast<rlim_t>(bytes);
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) std::abort();
}

FileSizeLimit::~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &previous_);
    ::sigaction(SIGXFSZ, &previous_action_, nullptr);
}

}  // namespace korvan::test
