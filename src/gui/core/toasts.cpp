#include "gui/core/toasts.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace korvan {
namespace {

constexpr std::size_t kMaxToasts = 5;
constexpr auto kRepeatWindow = std::chrono::seconds(2);

// Every toast shown also goes to standard error, so that what the window told
// the user can be read back; a failure to write it is ignored.
void log_toast(const Toast& toast) noexcept {
    static constexpr const char* kKinds[] = {"info", "warning", "error"};
    std::fprintf(stderr, "[korvan] toast %s: %s\n", kKinds[static_cast<int>(toast.kind)], toast.message.c_str());
}

}  // namespace

Toast Toast::info(std::string message, Instant now) { return {std::move(message), now, 4.0f, ToastKind::Info}; }
Toast Toast::warn(std::string message, Instant now) { return {std::move(message), now, 6.0f, ToastKind::Warn}; }
Toast Toast::error(std::string message, Instant now) { return {std::move(message), now, 8.0f, ToastKind::Error}; }

void add_toast(KorvanApp& app, Toast toast) {
    const Instant now = app.seams.now();
    // A clock reading earlier than the toast counts as a repeat too.
    const bool repeated = std::any_of(app.toasts.begin(), app.toasts.end(), [&](const Toast& shown) {
        return shown.message == toast.message && now - shown.created < kRepeatWindow;
    });
    if (repeated) return;
    log_toast(toast);
    app.toasts.push_back(std::move(toast));
    if (app.toasts.size() > kMaxToasts) app.toasts.erase(app.toasts.begin());
}

void toast_info(KorvanApp& app, std::string message) { add_toast(app, Toast::info(std::move(message), app.seams.now())); }
void toast_warn(KorvanApp& app, std::string message) { add_toast(app, Toast::warn(std::move(message), app.seams.now())); }
void toast_error(KorvanApp& app, std::string message) { add_toast(app, Toast::error(std::move(message), app.seams.now())); }

}  // namespace korvan
