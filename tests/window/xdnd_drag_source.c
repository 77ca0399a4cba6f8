/* A small XDND drag source for the window tests: drags files over a window
 * and drops them (or leaves), as a file manager would.
 *
 *   korvan_xdnd_drag_source WINDOW X Y HOLD_MS drop|leave PATH...
 *
 * WINDOW is the target's X window id (decimal or 0x hex); X and Y are root
 * coordinates. After the first XdndPosition the source holds for HOLD_MS
 * (so a test can look at the hover state), then drops or leaves. Every wait
 * is bounded; exit status 0 when the target finished the drop (or, with
 * "leave", when the leave was sent), 2 on a usage error, 1 otherwise. */
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

enum { kVersion = 5, kBoundMs = 10000 };

static Display* dpy;
static Window source, target;
static Atom a_enter, a_position, a_status, a_leave, a_drop, a_finished, a_selection, a_uri_list,
    a_copy, a_type_list;

static long now_ms(void) {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000L + ts.tv_nsec / 1000000L;
}

static void send_message(Atom type, long l1, long l2, long l3, long l4) {
    XEvent ev;
    memset(&ev, 0, sizeof ev);
    ev.xclient.type = ClientMessage;
    ev.xclient.window = target;
    ev.xclient.message_type = type;
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = (long)source;
    ev.xclient.data.l[1] = l1;
    ev.xclient.data.l[2] = l2;
    ev.xclient.data.l[3] = l3;
    ev.xclient.data.l[4] = l4;
    XSendEvent(dpy, target, False, NoEventMask, &ev);
    XFlush(dpy);
}

/* "file:///a%20b\r\n" lines; every byte outside the unreserved set encoded. */
static char* uri_list(int count, char** paths) {
    size_t cap = 16;
    for (int i = 0; i < count; ++i) cap += strlen(paths[i]) * 3 + 16;
    char* out = malloc(cap);
    size_t n = 0;
    for (int i = 0; i < count; ++i) {
        n += (size_t)sprintf(out + n, "file://");
        for (const unsigned char* p = (const unsigned char*)paths[i]; *p; ++p) {
            if ((*p >= 'A' && *p <= 'Z') || (*p >= 'a' && *p <= 'z') || (*p >= '0' && *p <= '9') ||
                strchr("/-_.~", *p)) {
                out[n++] = (char)*p;
            } else {
                n += (size_t)sprintf(out + n, "%%%02X", *p);
            }
        }
        out[n++] = '\r';
        out[n++] = '\n';
    }
    out[n] = '\0';
    return out;
}

static void answer_selection_request(const XSelectionRequestEvent* req, const char* data) {
    XEvent reply;
    memset(&reply, 0, sizeof reply);
    reply.xselection.type = SelectionNotify;
    reply.xselection.requestor = req->requestor;
    reply.xselection.selection = req->selection;
    reply.xselection.target = req->target;
    reply.xselection.time = req->time;
    reply.xselection.property = None;
    if (req->target == a_uri_list) {
        Atom property = req->property != None ? req->property : req->target;
        XChangeProperty(dpy, req->requestor, property, a_uri_list, 8, PropModeReplace, (const unsigned char*)data,
                        (int)strlen(data));
        reply.xselection.property = property;
    }
    XSendEvent(dpy, req->requestor, False, NoEventMask, &reply);
    XFlush(dpy);
}

/* Handles events until `until_ms`; returns 1 once a message of `wanted` arrives (0: none wanted). */
static int pump(long until_ms, Atom wanted, const char* data) {
    for (;;) {
        while (XPending(dpy) > 0) {
            XEvent ev;
            XNextEvent(dpy, &ev);
            if (ev.type == SelectionRequest) answer_selection_request(&ev.xselectionrequest, data);
            if (ev.type == ClientMessage && wanted != None && ev.xclient.message_type == wanted) return 1;
        }
        const long left = until_ms - now_ms();
        if (left <= 0) return 0;
        struct pollfd fd = {ConnectionNumber(dpy), POLLIN, 0};
        poll(&fd, 1, (int)(left < 50 ? left : 50));
    }
}

static void intern_atoms(void) {
    a_enter = XInternAtom(dpy, "XdndEnter", False);
    a_position = XInternAtom(dpy, "XdndPosition", False);
    a_status = XInternAtom(dpy, "XdndStatus", False);
    a_leave = XInternAtom(dpy, "XdndLeave", False);
    a_drop = XInternAtom(dpy, "XdndDrop", False);
    a_finished = XInternAtom(dpy, "XdndFinished", False);
    a_selection = XInternAtom(dpy, "XdndSelection", False);
    a_uri_list = XInternAtom(dpy, "text/uri-list", False);
    a_copy = XInternAtom(dpy, "XdndActionCopy", False);
    a_type_list = XInternAtom(dpy, "XdndTypeList", False);
}

int main(int argc, char** argv) {
    if (argc < 7 || (strcmp(argv[5], "drop") != 0 && strcmp(argv[5], "leave") != 0)) {
        fprintf(stderr, "usage: %s WINDOW X Y HOLD_MS drop|leave PATH...\n", argv[0]);
        return 2;
    }
    dpy = XOpenDisplay(NULL);
    if (dpy == NULL) {
        fprintf(stderr, "cannot open display\n");
        return 1;
    }
    target = (Window)strtoul(argv[1], NULL, 0);
    const long x = strtol(argv[2], NULL, 10), y = strtol(argv[3], NULL, 10), hold = strtol(argv[4], NULL, 10);
    const int drop = strcmp(argv[5], "drop") == 0;
    char* data = uri_list(argc - 6, argv + 6);
    intern_atoms();

    source = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, 1, 1, 0, 0, 0);
    XChangeProperty(dpy, source, a_type_list, XA_ATOM, 32, PropModeReplace, (unsigned char*)&a_uri_list, 1);
    XSetSelectionOwner(dpy, a_selection, source, CurrentTime);

    send_message(a_enter, (long)kVersion << 24, (long)a_uri_list, None, None);
    send_message(a_position, 0, (x << 16) | (y & 0xFFFF), CurrentTime, (long)a_copy);
    if (!pump(now_ms() + kBoundMs, a_status, data)) {
        fprintf(stderr, "no XdndStatus from the target\n");
        free(data);
        XCloseDisplay(dpy);
        return 1;
    }
    pump(now_ms() + hold, None, data);
    if (!drop) {
        send_message(a_leave, 0, 0, 0, 0);
        free(data);
        XCloseDisplay(dpy);
        return 0;
    }
    send_message(a_drop, 0, CurrentTime, 0, 0);
    const int finished = pump(now_ms() + kBoundMs, a_finished, data);
    if (!finished) fprintf(stderr, "the target did not finish the drop\n");
    free(data);
    XCloseDisplay(dpy);
    return finished ? 0 : 1;
}
