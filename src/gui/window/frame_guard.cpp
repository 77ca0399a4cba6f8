/*
 * Catches any failure escaping a frame's drawing and unwinds the toolkit's window stacks so the
 * frame can still reach Render. It then logs the failure, shows it as an error toast and, outside
 * DropZone and Error, resets the state to DropZone. recover_toolkit_stacks closes windows from the
 * innermost outward. For each one it first pops the fonts, disabled blocks and item flags pushed
 * inside it, then lets the toolkit's own per-window recovery close the rest before End or
 * EndChild. detail::recover_current_window does the same for the current window only.
 */
#include "gui/window/frame_guard.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <cstdio>
#include <exception>
#include <string>

#include "gui/core/toasts.hpp"
#include "gui/widgets/scoped.hpp"

namespace korvan {
namespace {

void log_line(const std::string& line) {
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
}

// The stock per-window recovery leaves pushed fonts and disabled blocks, and
// End() then aborts on the mismatch; pop those first.
void pop_font_and_disabled_stacks(ImGuiContext& g) {
    // The sizes recorded when the current window began are the levels to return to, since anything
    // above them was pushed inside this window; callers must make sure a window is open.
    const ImGuiStackSizes& sizes = g.CurrentWindowStack.back().StackSizesOnBegin;
    while (g.FontStack.Size > sizes.SizeOfFontStack) ImGui::PopFont();
    while (g.DisabledStackSize > sizes.SizeOfDisabledStack) ImGui::EndDisabled();
    while (g.ItemFlagsStack.Size > sizes.SizeOfItemFlagsStack) ImGui::PopItemFlag();
}

std::string panic_message(std::exception_ptr failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        return "UI panic: " + std::string(e.what());
    } catch (...) {
        return "UI panic: unknown error";
    }
}

}  // namespace

void detail::recover_current_window() {
    ImGuiContext& g = *ImGui::GetCurrentContext();
    // With no window open there is no StackSizesOnBegin to read, so nothing is done.
    if (g.CurrentWindowStack.Size == 0) return;
    pop_font_and_disabled_stacks(g);
    ImGui::ErrorCheckEndWindowRecover(nullptr, nullptr);
}

void recover_toolkit_stacks() {
    ImGuiContext* context = ImGui::GetCurrentContext();
    // A frame that was never begun, or has already been rendered, has no stacks to unwind.
    if (context == nullptr || !context->WithinFrameScope) return;
    ImGuiContext& g = *context;
    while (g.CurrentWindowStack.Size > 0) {
        pop_font_and_disabled_stacks(g);
        ImGui::ErrorCheckEndWindowRecover(nullptr, nullptr);
        // Example: with the implicit window and two nested windows open, the loop ends the inner,
        // then the outer, then stops with one window left.
        if (g.CurrentWindowStack.Size == 1) break;  // the toolkit's implicit window stays open
        // Child windows must be closed with EndChild and top-level ones with End; the window's
        // flag tells which.
        if (g.CurrentWindow->Flags & ImGuiWindowFlags_ChildWindow) {
            ImGui::EndChild();
        } else {
            ImGui::End();
        }
    }
}

void run_guarded(KorvanApp& app, const std::function<void()>& body) {
    std::exception_ptr failure;
    try {
        body();
        return;
    } catch (...) {
        failure = std::current_exception();
    }
    // Unwinding comes before the toast and the state change, so the rest of this frame runs on
    // balanced stacks.
    recover_toolkit_stacks();
    const std::string message = panic_message(failure);
    log_line("[korvan] CRASH CAUGHT: " + message + "\n");
    add_toast(app, Toast::error(message, app.seams.now()));
    // DropZone needs no reset, and an Error state keeps its own message rather than being
    // replaced.
    if (!std::holds_alternative<state::DropZone>(app.state) && !std::holds_alternative<state::Error>(app.state)) {
        log_line("[korvan] recovering to DropZone state\n");
        app.state = state::DropZone{};
    }
}

}  // namespace korvan
