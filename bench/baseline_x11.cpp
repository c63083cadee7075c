// A raw Xlib + MIT-SHM program to measure the editor against, the least a client of its kind
// does: a 640k x 480k window (k the start-up scale), a 640 x 480 indexed frame converted
// through a palette into one shared-memory image, and per key one changed block put.
// A key toggles the 4 x 4 block of the first glyph cell; d toggles the whole glyph band
// (cells and preview); q ends the run.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>

#include "baseline_frame.h"

constexpr int DECOR_W = 16, DECOR_H = 48; /* room left for a window frame, as the editor does */

constexpr area BLOCK = {131, 1, 4, 4};    /* the first glyph cell and its gap */
constexpr area BAND = {131, 1, 503, 399}; /* the glyph cells and its preview */

static Display *dpy;
static Window win;
static GC gc;
static XImage *image; /* the window's pixels, shared with the server */
static XShmSegmentInfo shm;
static int scale;

// Converts area a into the image, each pixel k x k, and puts it; waits until the server has
// read the image, so the next conversion cannot race it.
static void put(const area &a) {
    int k = scale;
    for (int y = a.y; y < a.y + a.h; y++) {
        auto *first =
            reinterpret_cast<uint32_t *>(image->data + y * k * image->bytes_per_line) + a.x * k;
        uint32_t *out = first;
        const uint8_t *src = &pixels[y][a.x];
        if (k == 1)
            for (int x = 0; x < a.w; x++) out[x] = palette[src[x]];
        else
            for (int x = 0; x < a.w; x++)
                for (uint32_t v = palette[src[x]], i = 0; i < uint32_t(k); i++) *out++ = v;
        for (int i = 1; i < k; i++)
            std::memcpy(reinterpret_cast<char *>(first) + i * image->bytes_per_line, first,
                        size_t(a.w) * k * 4);
    }
    XShmPutImage(dpy, win, gc, image, a.x * k, a.y * k, a.x * k, a.y * k, unsigned(a.w * k),
                 unsigned(a.h * k), False);
    XSync(dpy, False);
}

static bool open_image(Visual *visual, int depth) {
    image =
        XShmCreateImage(dpy, visual, unsigned(depth), ZPixmap, nullptr, &shm, W * scale, H * scale);
    if (!image || image->bits_per_pixel != 32) return false;
    shm.shmid =
        shmget(IPC_PRIVATE, size_t(image->bytes_per_line) * image->height, IPC_CREAT | 0600);
    if (shm.shmid < 0) return false;
    shm.shmaddr = image->data = static_cast<char *>(shmat(shm.shmid, nullptr, 0));
    shm.readOnly = True;
    bool ok = shm.shmaddr != reinterpret_cast<char *>(-1) && XShmAttach(dpy, &shm);
    XSync(dpy, False);
    shmctl(shm.shmid, IPC_RMID, nullptr); /* freed when both sides detach */
    return ok;
}

int main() {
    dpy = XOpenDisplay(nullptr);
    if (!dpy || !XShmQueryExtension(dpy)) {
        std::fprintf(stderr, "baseline_x11: no display with MIT-SHM\n");
        return 1;
    }
    int s = DefaultScreen(dpy);
    scale = std::min((DisplayWidth(dpy, s) - DECOR_W) / W, (DisplayHeight(dpy, s) - DECOR_H) / H);
    scale = scale < 1 ? 1 : scale > 16 ? 16 : scale;
    if (!open_image(DefaultVisual(dpy, s), DefaultDepth(dpy, s))) {
        std::fprintf(stderr, "baseline_x11: no 32-bit shared-memory image\n");
        return 1;
    }
    win = XCreateSimpleWindow(dpy, RootWindow(dpy, s), 0, 0, unsigned(W * scale),
                              unsigned(H * scale), 0, 0, BlackPixel(dpy, s));
    XStoreName(dpy, win, "Baseline X11");
    long pid = getpid();
    XChangeProperty(dpy, win, XInternAtom(dpy, "_NET_WM_PID", False), XA_CARDINAL, 32,
                    PropModeReplace, reinterpret_cast<unsigned char *>(&pid), 1);
    XSelectInput(dpy, win, ExposureMask | KeyPressMask);
    gc = XCreateGC(dpy, win, 0, nullptr);
    draw_frame();
    XMapWindow(dpy, win);
    for (;;) {
        XEvent e;
        XNextEvent(dpy, &e);
        if (e.type == Expose && e.xexpose.count == 0) put({0, 0, W, H});
        if (e.type != KeyPress) continue;
        char c = 0;
        XLookupString(&e.xkey, &c, 1, nullptr, nullptr);
        if (c == 'q') break;
        const area &a = c == 'd' ? BAND : BLOCK;
        toggle(a);
        put(a);
    }
    XShmDetach(dpy, &shm);
    XCloseDisplay(dpy);
    shmdt(shm.shmaddr);
    return 0;
}
