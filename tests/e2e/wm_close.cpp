// Presses a window's close button as a window manager does: a WM_DELETE_WINDOW message.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <cstdio>
#include <cstdlib>

// The window must list WM_DELETE_WINDOW among its protocols, or a window manager
// would not send it the message but cut its connection instead.
static bool takes_delete(Display *d, Window w, Atom del) {
    Atom *protocols = nullptr;
    int n = 0;
    if (!XGetWMProtocols(d, w, &protocols, &n)) return false;
    bool found = false;
    for (int i = 0; i < n; i++) found = found || protocols[i] == del;
    XFree(protocols);
    return found;
}

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s WINDOW-ID\n", argv[0]);
        return 2;
    }
    Display *d = XOpenDisplay(nullptr);
    if (!d) {
        std::fprintf(stderr, "wm_close: cannot open the display\n");
        return 1;
    }
    Window w = Window(std::strtoul(argv[1], nullptr, 0));
    Atom del = XInternAtom(d, "WM_DELETE_WINDOW", False);
    if (!takes_delete(d, w, del)) {
        std::fprintf(stderr, "wm_close: window %s does not take WM_DELETE_WINDOW\n", argv[1]);
        XCloseDisplay(d);
        return 1;
    }
    XEvent e = {};
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = long(del);
    e.xclient.data.l[1] = CurrentTime;
    Status sent = XSendEvent(d, w, False, NoEventMask, &e);
    XSync(d, False);
    XCloseDisplay(d);
    return sent ? 0 : 1;
}
