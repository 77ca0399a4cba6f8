// Files hovering over the window during a drag. GLFW 3.3 reports only the
// drop, so this peeks at the X11 drag-and-drop messages (XdndEnter, Position,
// Leave, Drop) in Xlib's queue before GLFW takes them.
#pragma once

struct _XDisplay;

namespace korvan {

class XdndWatch {
public:
    XdndWatch(_XDisplay* display, unsigned long window);

    // Looks at every queued event without removing any (reading what the
    // connection holds, never blocking). Returns whether the hover changed.
    bool peek();
    bool hovering() const { return hovering_; }

    // Called by the peek for each queued ClientMessage.
    void note(unsigned long window, unsigned long message_type);

private:
    _XDisplay* display_;
    unsigned long window_;
    unsigned long enter_, position_, leave_, drop_;
    bool hovering_ = false;
};

}  // namespace korvan
