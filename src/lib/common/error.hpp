// Error values with a chain of context messages.
//
// An error travels up the call stack gathering context; the chain is kept
// outermost first. Wherever an error becomes text for a user (result slots,
// logs, toasts, views) only `message()`, the outermost entry, is shown, so the
// short context texts added at the top of each operation are what users read.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace korvan {

class Error {
public:
    explicit Error(std::string message) { chain_.push_back(std::move(message)); }

    // The system's error text for `errnum`, with no message of its own.
    static Error from_errno(int errnum);

    // Returns this error wrapped in an outer context message.
    Error wrap(std::string outer) && {
        chain_.insert(chain_.begin(), std::move(outer));
        return std::move(*this);
    }
    Error wrap(std::string outer) const& { return Error(*this).wrap(std::move(outer)); }

    // What users read.
    const std::string& message() const { return chain_.front(); }
    // Innermost cause, for diagnostics.
    const std::string& root_cause() const { return chain_.back(); }
    const std::vector<std::string>& chain() const { return chain_; }
    // "outer: inner: cause", for logs and tests.
    std::string describe() const;

private:
    std::vector<std::string> chain_;
};

template <class T>
using Result = std::expected<T, Error>;

// Makes a failed Result: `return fail("ZIP 파일 파싱 실패");`
inline std::unexpected<Error> fail(std::string message) {
    return std::unexpected(Error(std::move(message)));
}
inline std::unexpected<Error> fail(Error error) { return std::unexpected(std::move(error)); }
// A failed Result holding the system's text for `errnum`.
inline std::unexpected<Error> fail_errno(int errnum) {
    return std::unexpected(Error::from_errno(errnum));
}

// Adds an outer context message to a failed result; a success passes through.
template <class T>
Result<T> with_context(Result<T> result, std::string_view outer) {
    if (!result) return std::unexpected(std::move(result.error()).wrap(std::string(outer)));
    return result;
}

}  // namespace korvan
