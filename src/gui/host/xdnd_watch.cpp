/*
 * Tracks whether a drag hovers over one window by scanning Xlib's queue: peek runs XCheckIfEvent
 * with look_at, which passes each ClientMessage to note, and note sets or clears hovering_ by the
 * four Xdnd atoms interned at construction.
 */
#include "gui/host/xdnd_watch.hpp"

#include <X11/Xlib.h>

namespace korvan {
namespace {

// XCheckIfEvent calls this for each queued event; answering False leaves
// every event in the queue for GLFW.
Bool look_at(Display*, XEvent* event, XPointer arg) {
    if (event->type == ClientMessage) {
        reinterpret_cast<XdndWatch*>(arg)->note(event->xclient.window, event->xclient.message_type);
    }
    return False;
}

}  // namespace

XdndWatch::XdndWatch(_XDisplay* display, unsigned long window)
    : display_(display),
      window_(window),
      enter_(XInternAtom(display, "XdndEnter", False)),
      position_(XInternAtom(display, "XdndPosition", False)),
      leave_(XInternAtom(display, "XdndLeave", False)),
      drop_(XInternAtom(display, "XdndDrop", False)) {}

bool XdndWatch::peek() {
    const bool before = hovering_;
    XEvent unused;
    // The predicate always answers False, so nothing is removed, unused is never filled and the
    // result is ignored.
    XCheckIfEvent(display_, &unused, look_at, reinterpret_cast<XPointer>(this));
    return hovering_ != before;
}

void XdndWatch::note(unsigned long window, unsigned long message_type) {
    if (window != window_) return;
    if (message_type == enter_ || message_type == position_) hovering_ = true;
    if (message_type == leave_ || message_type == drop_) hovering_ = false;
}

}  // namespace korvan
