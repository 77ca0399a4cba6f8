#include "gui/core/toasts.hpp"

namespace korvan {

Toast Toast::info(std::string message, Instant now) { return {std::move(message), now, 4.0f, ToastKind::Info}; }
Toast Toast::warn(std::string message, Instant now) { return {std::move(message), now, 6.0f, ToastKind::Warn}; }
Toast Toast::error(std::string message, Instant now) { return {std::move(message), now, 8.0f, ToastKind::Error}; }

void add_toast(KorvanApp& app, Toast toast) { app.toasts.push_back(std::move(toast)); }

}  // namespace korvan
