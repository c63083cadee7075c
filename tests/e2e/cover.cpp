// Covers a window for a moment, as another window dragged over it would: maps a window of
// a loud colour over it, waits until the server has painted it there, then takes it away.
#include <X11/Xlib.h>
#include <cstdio>
#include <cstdlib>

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s WINDOW-ID\n", argv[0]);
        return 2;
    }
    Display *d = XOpenDisplay(nullptr);
    if (!d) {
        std::fprintf(stderr, "cover: cannot open the display\n");
        return 1;
    }
    Window w = Window(std::strtoul(argv[1], nullptr, 0)), child;
    XWindowAttributes a;
    int x, y;
    if (!XGetWindowAttributes(d, w, &a) ||
        !XTranslateCoordinates(d, w, a.root, 0, 0, &x, &y, &child)) {
        std::fprintf(stderr, "cover: no window %s\n", argv[1]);
        return 1;
    }
    XSetWindowAttributes sa = {};
    sa.override_redirect = True;
    sa.background_pixel = 0xFF00FF; /* magenta, in the 24-bit TrueColor of the test server */
    Window c =
        XCreateWindow(d, a.root, x, y, unsigned(a.width), unsigned(a.height), 0, CopyFromParent,
                      InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel, &sa);
    XSelectInput(d, c, ExposureMask);
    XMapRaised(d, c);
    XEvent e;
    do XNextEvent(d, &e); /* painted in its background once exposed */
    while (e.type != Expose);
    XDestroyWindow(d, c);
    XSync(d, False);
    XCloseDisplay(d);
    return 0;
}
