// The X11 host: a window of our own through Xlib and MIT-SHM, its keys as getch codes.
//
// Events are read one at a time and acted on in order, so a flood of keys costs linear time
// and flat memory: XCB owns the event queue and reads the socket a few kilobytes at a time
// (Xlib's own check for pending events reads everything the server has sent). The screen is
// converted into an image of the scaled 640x480 screen and only changed rectangles are put.
// With MIT-SHM the server reads that image after the put returns: the last put of each batch
// asks for a completion event, and the image is written again only when every batch has
// completed; until then changes wait in the dirty list. Small batches (a cursor move, a
// readout) go out as plain puts instead, their pixels copied into the request: no completion
// to wait for, and no second wake-up for it.
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <malloc.h>
#include <poll.h>
#include <string>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>

#include "host/console.h"
#include "host/host.h"
#include "host/icon.h"
#include "host/pixels.h"
#include "host/room.h"
#include "host/x11/x11_keys.h"

// Xlib last: its macros (None, Bool, Status) would clash with the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib-xcb.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/keysym.h>
#include <xcb/xcbext.h> /* xcb_poll_for_reply */

constexpr int W = 640, H = 480;
constexpr int MAX_SCALE = 16;
constexpr int DECOR_W = 16, DECOR_H = 48;  /* room for a window manager's frame and title bar */
constexpr int MAX_DIRTY = 32;              /* changed rectangles kept before they merge */
constexpr long COPY_PUT_BYTES = 64 * 1024; /* batches up to this size are copied, not shared */

enum atom_id {
    WM_PROTOCOLS,
    WM_DELETE_WINDOW,
    NET_WM_PING,
    NET_WM_NAME,
    UTF8_STRING,
    NET_WM_PID,
    NET_WM_ICON,
    NET_WORKAREA,
    ATOMS
};
static const char *atom_names[ATOMS] = {"WM_PROTOCOLS", "WM_DELETE_WINDOW", "_NET_WM_PING",
                                        "_NET_WM_NAME", "UTF8_STRING",      "_NET_WM_PID",
                                        "_NET_WM_ICON", "_NET_WORKAREA"};

static Display *dpy;         /* the open connection, or null */
static Display *dead;        /* a connection that failed: never spoken to again */
static xcb_connection_t *xc; /* the same connection, for its events */
/* Events read while waiting for a reply, in order: a key press as HELD_KEY with its keycode
   and state, 4 bytes, so that a backlog read through costs little; any other event as
   HELD_OTHER, whole in held_other. */
static std::deque<uint32_t> held;
static std::deque<xcb_generic_event_t> held_other;
static size_t held_most; /* the most held since held was last empty */
constexpr uint32_t HELD_OTHER = 0, HELD_KEY = 1u << 24;
static unsigned long fence_serial; /* the last request sent through XCB itself */
static std::string display_name;   /* as DISPLAY gave it */
static Atom atoms[ATOMS];
static Window win;
static GC gc;
static Visual *visual;
static int depth;
static bool use_shm;           /* MIT-SHM works on this display */
static int completion_type;    /* the ShmCompletion event type */
static XImage *image;          /* the scaled screen, W*k x H*k */
static XShmSegmentInfo seg;    /* its shared memory, when use_shm */
static int image_k;            /* its scale */
static int win_w, win_h;       /* the window's size, as last configured */
static int off_x, off_y;       /* where the image's top-left lies in the window */
static bool layout_stale;      /* the window changed size since the image was placed */
static int in_flight;          /* shm put batches whose completion has not come */
static unsigned long full_put; /* serial of the last put of the whole image */
static int shift[3], bits[3];  /* the visual's red, green and blue fields */
static bool swap_bytes;        /* the server's pixel byte order is not ours */
static uint32_t lut[256];      /* palette to pixel values */
static uint8_t lut_of[256][3]; /* the palette lut was made from */
static bool lut_made;          /* lut_of holds it */
static const uint8_t (*screen_shown)[W];
static const uint8_t (*palette_shown)[3];
static host_rect dirty[MAX_DIRTY]; /* screen rectangles still to convert and put */
static int ndirty;
static host_rect exposed; /* window rectangle to put again, when any_exposed */
static bool any_exposed;
static int reads[X11_TEXT_MAX];
static int nreads, next_read;
static unsigned alt_mask; /* the modifier bit Alt sets, once known */
static bool alt_known;
static int min_keycode, max_keycode;
static int xkb_event = -1;          /* XKB's event type: the keyboard map changed */
static bool keymap_loaded;          /* Xlib has the keyboard map that XLookupString needs */
static unsigned long attach_serial; /* the shm attach request, whose error is not fatal */
static XErrorHandler old_error;     /* the handlers before ours, put back on close */
static XIOErrorHandler old_lost;
static int trapped; /* the error code it met */

static int scale_for(int w, int h) {
    int s = w / W < h / H ? w / W : h / H;
    return s < 1 ? 1 : s > MAX_SCALE ? MAX_SCALE : s;
}

static std::string reason_of(int code) {
    char text[160] = "";
    XGetErrorText(dpy ? dpy : dead, code, text, sizeof text);
    return text;
}

// A protocol error ends the run with its reason, except the one the shm attach may meet.
static void protocol_error(int code, unsigned long serial) {
    if (attach_serial && serial == attach_serial) {
        trapped = code;
        return;
    }
    std::string why = reason_of(code);
    dead = dpy, dpy = nullptr; /* no requests from an error handler, nor after it */
    host_error(("tessaglyph: the X server refused a request: " + why).c_str());
    host_exit(1);
}

// Errors that Xlib meets itself, while it waits for a reply.
static int x_error(Display *, XErrorEvent *e) {
    protocol_error(e->error_code, e->serial);
    return 0;
}

// The full serial of a request from the 16 bits an event or error carries: the latest
// request sent with those bits.
static unsigned long widen(uint16_t sequence) {
    unsigned long last = std::max(NextRequest(dpy) - 1, fence_serial);
    return last - uint16_t(uint16_t(last) - sequence);
}

// The connection broke: the server went away. Xlib ends the program if this returns.
[[noreturn]] static int x_lost(Display *) {
    int e = errno;
    dead = dpy, dpy = nullptr;
    std::string why = e && e != EAGAIN ? std::strerror(e) : "the connection closed";
    host_error(("tessaglyph: lost the X display " + display_name + ": " + why).c_str());
    host_exit(1);
}

static int count_bits(unsigned long m) {
    int n = 0;
    for (; m; m &= m - 1) n++;
    return n;
}

static int low_bit(unsigned long m) {
    int n = 0;
    for (; m && !(m & 1); m >>= 1) n++;
    return n;
}

// The default visual must be TrueColor stored in 32-bit pixels; its masks place the colours.
static bool visual_usable(std::string &why) {
    int scr = DefaultScreen(dpy);
    visual = DefaultVisual(dpy, scr);
    depth = DefaultDepth(dpy, scr);
    int bpp = 0, n = 0;
    if (XPixmapFormatValues *f = XListPixmapFormats(dpy, &n)) {
        for (int i = 0; i < n; i++)
            if (f[i].depth == depth) bpp = f[i].bits_per_pixel;
        XFree(f);
    }
    if (visual->c_class != TrueColor || bpp != 32 || depth < 24) {
        why = "the X display's default visual is not TrueColor in 32-bit pixels (depth " +
              std::to_string(depth) + ", " + std::to_string(bpp) + " bits a pixel)";
        return false;
    }
    unsigned long masks[3] = {visual->red_mask, visual->green_mask, visual->blue_mask};
    for (int c = 0; c < 3; c++) shift[c] = low_bit(masks[c]), bits[c] = count_bits(masks[c]);
    uint32_t one = 1;
    bool little = *reinterpret_cast<uint8_t *>(&one) == 1;
    swap_bytes = (ImageByteOrder(dpy) == LSBFirst) != little;
    return true;
}

static uint32_t field(uint8_t v8, int c) {
    unsigned top = (1u << bits[c]) - 1;
    return uint32_t((v8 * top + 127) / 255) << shift[c];
}

// The pixel values for the palette shown, made again only when the palette changed.
static void make_lut() {
    if (lut_made && std::memcmp(lut_of, palette_shown, sizeof lut_of) == 0) return;
    std::memcpy(lut_of, palette_shown, sizeof lut_of);
    lut_made = true;
    for (int i = 0; i < 256; i++) {
        uint32_t v = field(palette_shown[i][0], 0) | field(palette_shown[i][1], 1) |
                     field(palette_shown[i][2], 2);
        lut[i] = swap_bytes ? __builtin_bswap32(v) : v;
    }
}

// The largest scale that fits the usable area: the work area a window manager gives, else
// the whole screen, less room for the frame.
static int start_scale() {
    Window root = DefaultRootWindow(dpy);
    int w = DisplayWidth(dpy, DefaultScreen(dpy)), h = DisplayHeight(dpy, DefaultScreen(dpy));
    Atom type;
    int format;
    unsigned long n, after;
    unsigned char *data = nullptr;
    if (XGetWindowProperty(dpy, root, atoms[NET_WORKAREA], 0, 4, False, XA_CARDINAL, &type, &format,
                           &n, &after, &data) == Success &&
        type == XA_CARDINAL && format == 32 && n == 4) {
        const long *area = reinterpret_cast<const long *>(data);
        /* within the screen: a work area claimed larger would ask for a window, and an
           image, beyond any the screen shows */
        if (area[2] > 0 && area[3] > 0)
            w = int(std::min<long>(area[2], w)), h = int(std::min<long>(area[3], h));
    }
    if (data) XFree(data);
    return scale_for(w - DECOR_W, h - DECOR_H);
}

// Waits for the server or a stop signal, using no CPU.
static void wait_for_input() {
    pollfd p[2] = {{ConnectionNumber(dpy), POLLIN, 0}, {signals_fd(), POLLIN, 0}};
    poll(p, signals_fd() >= 0 ? 2 : 1, -1);
}

// The window is gone, destroyed by another client: the run cannot go on unseen.
[[noreturn]] static void window_destroyed() {
    dead = dpy, dpy = nullptr; /* requests on it now would only meet errors */
    host_error("tessaglyph: another X client destroyed the window");
    host_exit(1);
}

// Keeps an event read while waiting for a reply, and acts at once on errors (the attach's
// is recorded; others end the run) and on the window's destruction.
static void hold(xcb_generic_event_t *e) {
    int type = e->response_type & 0x7F;
    if (type == 0) {
        int code = reinterpret_cast<xcb_generic_error_t *>(e)->error_code;
        unsigned long serial = widen(e->sequence);
        std::free(e);
        protocol_error(code, serial);
        return;
    }
    if (type == XCB_DESTROY_NOTIFY &&
        reinterpret_cast<xcb_destroy_notify_event_t *>(e)->window == win) {
        std::free(e);
        window_destroyed();
    }
    if (type == XCB_KEY_PRESS) {
        const auto *k = reinterpret_cast<const xcb_key_press_event_t *>(e);
        held.push_back(HELD_KEY | uint32_t(k->detail) << 16 | k->state);
    } else {
        held.push_back(HELD_OTHER);
        held_other.push_back(*e); /* every event selected here fits */
    }
    held_most = std::max(held_most, held.size());
    std::free(e);
}

// Keeps the events a round trip brought in, in order.
static void hold_queued() {
    while (xcb_generic_event_t *e = xcb_poll_for_queued_event(xc)) hold(e);
}

// The next held event, whole again: a key press gets back what XLookupString reads.
static xcb_generic_event_t take_held() {
    uint32_t h = held.front();
    held.pop_front();
    xcb_generic_event_t e = {};
    if (h == HELD_OTHER) {
        e = held_other.front();
        held_other.pop_front();
    } else {
        xcb_key_press_event_t k = {};
        k.response_type = XCB_KEY_PRESS, k.detail = uint8_t(h >> 16), k.state = uint16_t(h);
        k.event = win, k.root = DefaultRootWindow(dpy), k.same_screen = 1;
        std::memcpy(&e, &k, sizeof k);
    }
    if (held.empty() && held_most > 4096) { /* a backlog went through: its memory goes back */
        std::deque<uint32_t>().swap(held);
        std::deque<xcb_generic_event_t>().swap(held_other);
        malloc_trim(0);
    }
    if (held.empty()) held_most = 0;
    return e;
}

// Before a round trip that may come while keys pile up (the keyboard map read again):
// everything the server has sent until now is read into held, a few kilobytes at a time.
// Xlib's own wait for the reply would read all of it into XCB's queue, some 80 bytes a key,
// kept by the allocator afterwards.
static void hold_backlog() {
    xcb_get_input_focus_cookie_t fence = xcb_get_input_focus(xc);
    fence_serial = std::max(fence_serial, (unsigned long)fence.sequence);
    xcb_flush(xc);
    for (;;) {
        hold_queued();
        void *reply = nullptr;
        xcb_generic_error_t *error = nullptr;
        bool done = xcb_poll_for_reply(xc, fence.sequence, &reply, &error);
        std::free(reply), std::free(error);
        if (xcb_connection_has_error(xc)) x_lost(dpy);
        if (done) break;
        if (xcb_generic_event_t *e = xcb_poll_for_queued_event(xc)) {
            hold(e);
            continue;
        }
        if (signals_pending()) signals_exit();
        wait_for_input();
    }
    hold_queued();
}

static void drop_image() {
    if (!image) return;
    if (use_shm) {
        if (dpy) XShmDetach(dpy, &seg);
        shmdt(seg.shmaddr);
        image->data = nullptr; /* the segment is not Xlib's to free */
    }
    XDestroyImage(image);
    image = nullptr;
    in_flight = 0; /* completions for the old segment are ignored */
}

// A shared image the server attaches to; false if the server cannot (a remote display).
static bool shm_image(int w, int h) {
    image = XShmCreateImage(dpy, visual, unsigned(depth), ZPixmap, nullptr, &seg, unsigned(w),
                            unsigned(h));
    if (!image) return false;
    seg.shmid = shmget(IPC_PRIVATE, size_t(image->bytes_per_line) * h, IPC_CREAT | 0600);
    seg.shmaddr = seg.shmid < 0 ? nullptr : static_cast<char *>(shmat(seg.shmid, nullptr, 0));
    if (seg.shmaddr == reinterpret_cast<char *>(-1)) seg.shmaddr = nullptr;
    if (!seg.shmaddr) {
        if (seg.shmid >= 0) shmctl(seg.shmid, IPC_RMID, nullptr);
        XDestroyImage(image);
        image = nullptr;
        return false;
    }
    /* marked for removal before the server is asked to attach (Linux lets it attach all the
       same): gone with the last detach, whatever ends the run, a signal while the server
       stalls on the attach included */
    shmctl(seg.shmid, IPC_RMID, nullptr);
    image->data = seg.shmaddr;
    seg.readOnly = False;
    trapped = 0;
    attach_serial = NextRequest(dpy);
    XShmAttach(dpy, &seg);
    XSync(dpy, False);
    hold_queued();
    attach_serial = 0;
    if (!trapped) return true;
    shmdt(seg.shmaddr);
    image->data = nullptr;
    XDestroyImage(image);
    image = nullptr;
    return false;
}

static bool plain_image(int w, int h) {
    char *data = static_cast<char *>(std::malloc(size_t(w) * h * 4));
    if (!data) return false;
    image = XCreateImage(dpy, visual, unsigned(depth), ZPixmap, 0, data, unsigned(w), unsigned(h),
                         32, 0);
    if (!image) std::free(data);
    return image != nullptr;
}

// The image for scale k: shared when the server takes it, else plain (XPutImage).
static bool make_image(int k) {
    drop_image();
    if (use_shm && !shm_image(W * k, H * k)) use_shm = false;
    if (!image && !plain_image(W * k, H * k)) return false;
    image_k = k;
    ndirty = 1;
    dirty[0] = {0, 0, W - 1, H - 1};
    return true;
}

// Paints the letterbox black. The server clears a resized window itself, but a put made
// for the old size can reach it after the resize and leave old pixels in the bars.
static void clear_bars() {
    int iw = W * image_k, ih = H * image_k;
    auto bar = [](int x, int y, int w, int h) {
        if (w > 0 && h > 0) XClearArea(dpy, win, x, y, unsigned(w), unsigned(h), False);
    };
    bar(0, 0, win_w, off_y);
    bar(0, off_y + ih, win_w, win_h - off_y - ih);
    bar(0, off_y, off_x, ih);
    bar(off_x + iw, off_y, win_w - off_x - iw, ih);
}

// Places the image in the window as it is now; a new scale takes a new image.
static void relayout() {
    layout_stale = false;
    int k = scale_for(win_w, win_h);
    if (k != image_k && !make_image(k)) {
        host_error("tessaglyph: out of memory for the window's image");
        host_exit(1);
    }
    off_x = (win_w - W * k) / 2, off_y = (win_h - H * k) / 2;
    exposed = {0, 0, win_w - 1, win_h - 1};
    any_exposed = true;
    clear_bars();
}

static void add_dirty(host_rect r) {
    r.l = r.l < 0 ? 0 : r.l, r.t = r.t < 0 ? 0 : r.t;
    r.r = r.r > W - 1 ? W - 1 : r.r, r.b = r.b > H - 1 ? H - 1 : r.b;
    if (r.l > r.r || r.t > r.b) return;
    if (ndirty == MAX_DIRTY) {
        for (int i = 1; i < ndirty; i++) {
            dirty[0].l = std::min(dirty[0].l, dirty[i].l),
            dirty[0].t = std::min(dirty[0].t, dirty[i].t);
            dirty[0].r = std::max(dirty[0].r, dirty[i].r),
            dirty[0].b = std::max(dirty[0].b, dirty[i].b);
        }
        ndirty = 1;
    }
    dirty[ndirty++] = r;
}

// Converts a screen rectangle into the image: each pixel a k x k block.
static void convert(const host_rect &r) {
    int k = image_k, n = (r.r - r.l + 1) * k;
    size_t stride = size_t(image->bytes_per_line) / 4;
    uint32_t *px = reinterpret_cast<uint32_t *>(image->data);
    for (int sy = r.t; sy <= r.b; sy++) {
        const uint8_t *src = &screen_shown[sy][r.l];
        uint32_t *row = px + size_t(sy) * k * stride + size_t(r.l) * k;
        if (k == 1) {
            for (int i = 0; i < n; i++) row[i] = lut[src[i]];
            continue;
        }
        for (int i = 0; i < n; src++) {
            uint32_t v = lut[*src];
            for (int m = 0; m < k; m++) row[i++] = v;
        }
        for (int m = 1; m < k; m++) std::memcpy(row + m * stride, row, size_t(n) * 4);
    }
}

struct put_rect {
    int x, y, w, h; /* in image pixels */
};

// Puts part of the image: shared, the last of a batch asking for its completion, or copied
// into the request, which needs no completion.
static void put(const put_rect &p, bool last, bool copy) {
    if (p.w == W * image_k && p.h == H * image_k) full_put = NextRequest(dpy);
    if (!use_shm || copy) {
        XPutImage(dpy, win, gc, image, p.x, p.y, off_x + p.x, off_y + p.y, unsigned(p.w),
                  unsigned(p.h));
        return;
    }
    XShmPutImage(dpy, win, gc, image, p.x, p.y, off_x + p.x, off_y + p.y, unsigned(p.w),
                 unsigned(p.h), last);
    if (last) in_flight++;
}

// The exposed part of the window that the image covers, in image pixels; false if none.
static bool exposed_part(put_rect &p) {
    int x0 = std::max(exposed.l - off_x, 0), y0 = std::max(exposed.t - off_y, 0);
    int x1 = std::min(exposed.r - off_x + 1, W * image_k);
    int y1 = std::min(exposed.b - off_y + 1, H * image_k);
    p = {x0, y0, x1 - x0, y1 - y0};
    return p.w > 0 && p.h > 0;
}

// Shows what is due: changed rectangles (only once the server has read the image) and
// exposed parts of the window.
static void flush() {
    if (!screen_shown) return;
    if (layout_stale) relayout();
    put_rect puts[MAX_DIRTY + 1];
    int n = 0, k = image_k;
    bool whole = false;
    if (ndirty && !in_flight) {
        make_lut();
        for (int i = 0; i < ndirty; i++) {
            const host_rect &r = dirty[i];
            convert(r);
            puts[n++] = {r.l * k, r.t * k, (r.r - r.l + 1) * k, (r.b - r.t + 1) * k};
            whole = whole || (puts[n - 1].w == W * k && puts[n - 1].h == H * k);
        }
        ndirty = 0;
    }
    if (any_exposed && !whole && exposed_part(puts[n])) n++;
    any_exposed = false;
    long bytes = 0;
    for (int i = 0; i < n; i++) bytes += long(puts[i].w) * puts[i].h * 4;
    for (int i = 0; i < n; i++) put(puts[i], i == n - 1, bytes <= COPY_PUT_BYTES);
    if (n) XFlush(dpy);
}

static void x11_present(const uint8_t (*screen)[640], const uint8_t (*palette)[3],
                        const host_rect *rects, int nrects) {
    if (!dpy) return;
    screen_shown = screen; /* the editor draws into it only between presents */
    palette_shown = palette;
    for (int i = 0; i < nrects; i++) add_dirty(rects[i]);
    flush();
}

// The modifier that a key with this keycode sets, as a mask; 0 if none.
static unsigned modifier_of(const XModifierKeymap *m, KeyCode code) {
    for (int mod = Mod1MapIndex; code && mod <= Mod5MapIndex; mod++)
        for (int i = 0; i < m->max_keypermod; i++)
            if (m->modifiermap[mod * m->max_keypermod + i] == code) return 1u << mod;
    return 0;
}

// The modifier bit that carries Alt (Mod1 on nearly every keymap), looked up once.
static unsigned find_alt_mask() {
    XModifierKeymap *m = XGetModifierMapping(dpy);
    if (!m) return Mod1Mask;
    unsigned mask = 0;
    for (KeySym sym : {XK_Alt_L, XK_Alt_R, XK_Meta_L})
        if (!mask) mask = modifier_of(m, XKeysymToKeycode(dpy, sym));
    XFreeModifiermap(m);
    return mask ? mask : Mod1Mask;
}

// A key press as XLookupString takes it; the characters and keysym it gives, translated.
static void key_press(const xcb_key_press_event_t &k) {
    XKeyEvent e = {};
    e.type = KeyPress, e.display = dpy, e.window = k.event, e.root = k.root, e.subwindow = k.child;
    e.time = k.time, e.x = k.event_x, e.y = k.event_y, e.x_root = k.root_x, e.y_root = k.root_y;
    e.state = k.state, e.keycode = k.detail, e.same_screen = k.same_screen;
    char text[X11_TEXT_MAX];
    KeySym sym = NoSymbol;
    int n = XLookupString(&e, text, sizeof text, &sym, nullptr);
    bool alt = false;
    if (e.state & (Mod1Mask | Mod2Mask | Mod3Mask | Mod4Mask | Mod5Mask)) {
        if (!alt_known) hold_backlog(), alt_mask = find_alt_mask(), alt_known = true;
        alt = e.state & alt_mask;
    }
    x11_press press = {sym, e.keycode, bool(e.state & ControlMask), alt, text, n};
    nreads = x11_translate(press, reads);
    next_read = 0;
}

// A button pressed or let go, or the pointer moved with one held (only asked for when the
// run wants the pointer): one read, at the screen pixel under it. The wheel's buttons give none.
static void pointer_event(int kind, int button, int wx, int wy) {
    if (button < 1 || button > 3) return;
    host_pointer_event p = {kind, button, 0, 0};
    screen_of_window(wx, wy, win_w, win_h, scale_for(win_w, win_h), &p.x, &p.y);
    host_pointer_set(p);
    reads[0] = HOST_POINTER;
    nreads = 1, next_read = 0;
}

static void button_event(const xcb_button_press_event_t &b, int kind) {
    pointer_event(kind, b.detail, b.event_x, b.event_y);
}

/* a move with the left button held, else the right, else the middle */
static void motion_event(const xcb_motion_notify_event_t &m) {
    int held = m.state & XCB_BUTTON_MASK_1   ? 1
               : m.state & XCB_BUTTON_MASK_3 ? 3
               : m.state & XCB_BUTTON_MASK_2 ? 2
                                             : 0;
    if (held) pointer_event(HOST_MOVE, held, m.event_x, m.event_y);
}

// The keyboard map changed: Xlib reads it again before the next key it looks up.
static void keymap_changed(int request, int first, int count) {
    hold_backlog(); /* Xlib reads the new map at once, or at the next key */
    XMappingEvent m = {};
    m.type = MappingNotify, m.display = dpy, m.window = win;
    m.request = request, m.first_keycode = first, m.count = count;
    XRefreshKeyboardMapping(&m);
    alt_known = false;
}

// Xlib loads the keyboard map on the first key it looks up, and its locale's tables on the
// first that gives text, a millisecond or more: done once while waiting for the first key
// instead, after the first frame is out, through the key of a letter.
static void load_keymap() {
    keymap_loaded = true;
    hold_backlog();
    XDisplayKeycodes(dpy, &min_keycode, &max_keycode);
    XKeyEvent e = {};
    e.type = KeyPress, e.display = dpy, e.window = win;
    e.keycode = XKeysymToKeycode(dpy, XK_a);
    if (!e.keycode) e.keycode = unsigned(min_keycode);
    char text[X11_TEXT_MAX];
    KeySym sym;
    XLookupString(&e, text, sizeof text, &sym, nullptr);
    if (!alt_known) alt_mask = find_alt_mask(), alt_known = true;
    int op, error;
    if (!XQueryExtension(dpy, "XKEYBOARD", &op, &xkb_event, &error)) xkb_event = -1;
}

// The window manager's messages: the close button, and pings that ask whether we live.
static void client_message(const xcb_client_message_event_t &m) {
    if (m.type != atoms[WM_PROTOCOLS] || m.format != 32) return;
    Atom what = m.data.data32[0];
    if (what == atoms[WM_DELETE_WINDOW]) host_exit(0);
    if (what != atoms[NET_WM_PING]) return;
    Window root = DefaultRootWindow(dpy);
    XEvent e = {};
    e.xclient.type = ClientMessage, e.xclient.window = root;
    e.xclient.message_type = m.type, e.xclient.format = 32;
    for (int i = 0; i < 5; i++) e.xclient.data.l[i] = long(m.data.data32[i]);
    XSendEvent(dpy, root, False, SubstructureNotifyMask | SubstructureRedirectMask, &e);
    XFlush(dpy);
}

static void expose(const xcb_expose_event_t &e) {
    if (widen(e.sequence) < full_put) return; /* the whole image was put after this exposure */
    host_rect r = {e.x, e.y, e.x + e.width - 1, e.y + e.height - 1};
    if (!any_exposed) exposed = r;
    exposed.l = std::min(exposed.l, r.l), exposed.t = std::min(exposed.t, r.t);
    exposed.r = std::max(exposed.r, r.r), exposed.b = std::max(exposed.b, r.b);
    any_exposed = true;
}

/* MIT-SHM's completion event as it comes over the wire */
struct shm_completion {
    uint8_t response_type, pad0;
    uint16_t sequence;
    uint32_t drawable;
    uint16_t minor_event;
    uint8_t major_event, pad1;
    uint32_t shmseg, offset;
};

static void handle(const xcb_generic_event_t &e) {
    int type = e.response_type & 0x7F;
    switch (type) {
    case 0: {
        const auto &error = reinterpret_cast<const xcb_generic_error_t &>(e);
        protocol_error(error.error_code, widen(error.sequence));
        return;
    }
    case XCB_KEY_PRESS:
        key_press(reinterpret_cast<const xcb_key_press_event_t &>(e));
        return;
    case XCB_EXPOSE:
        expose(reinterpret_cast<const xcb_expose_event_t &>(e));
        return;
    case XCB_BUTTON_PRESS:
        button_event(reinterpret_cast<const xcb_button_press_event_t &>(e), HOST_PRESS);
        return;
    case XCB_BUTTON_RELEASE:
        button_event(reinterpret_cast<const xcb_button_press_event_t &>(e), HOST_RELEASE);
        return;
    case XCB_MOTION_NOTIFY:
        motion_event(reinterpret_cast<const xcb_motion_notify_event_t &>(e));
        return;
    case XCB_DESTROY_NOTIFY:
        if (reinterpret_cast<const xcb_destroy_notify_event_t &>(e).window == win)
            window_destroyed();
        return;
    case XCB_CONFIGURE_NOTIFY: {
        const auto &c = reinterpret_cast<const xcb_configure_notify_event_t &>(e);
        if (c.width == win_w && c.height == win_h) return;
        win_w = c.width, win_h = c.height;
        layout_stale = true;
        return;
    }
    case XCB_CLIENT_MESSAGE:
        client_message(reinterpret_cast<const xcb_client_message_event_t &>(e));
        return;
    case XCB_MAPPING_NOTIFY: {
        const auto &m = reinterpret_cast<const xcb_mapping_notify_event_t &>(e);
        if (m.request != XCB_MAPPING_POINTER) keymap_changed(m.request, m.first_keycode, m.count);
        return;
    }
    }
    if (type == completion_type) {
        if (reinterpret_cast<const shm_completion &>(e).shmseg == seg.shmseg && in_flight > 0)
            in_flight--;
    } else if (type == xkb_event && keymap_loaded) {
        keymap_changed(MappingKeyboard, min_keycode, max_keycode - min_keycode + 1);
    }
}

// Acts on the next event if one has come, without waiting; false if none. XCB reads the
// socket only when its queue is empty, a few kilobytes at a time.
static bool take_event() {
    if (!held.empty()) {
        handle(take_held());
        return true;
    }
    xcb_generic_event_t *wire = xcb_poll_for_event(xc);
    if (!wire) {
        if (xcb_connection_has_error(xc)) x_lost(dpy);
        return false;
    }
    xcb_generic_event_t e = *wire; /* every event selected here fits */
    std::free(wire);
    handle(e);
    return true;
}

static bool x11_key_ready() {
    while (next_read >= nreads) {
        if (signals_pending()) signals_exit();
        if (!take_event()) return false;
    }
    return true;
}

static int x11_getch() {
    for (;;) {
        if (next_read < nreads) return reads[next_read++];
        if (signals_pending()) signals_exit();
        if (take_event()) continue;
        flush();
        if (!keymap_loaded && screen_shown) load_keymap();
        XFlush(dpy);
        if (xcb_generic_event_t *e = xcb_poll_for_queued_event(xc)) {
            hold(e); /* a round trip above brought it in */
            continue;
        }
        wait_for_input();
    }
}

static void set_properties(int w, int h) {
    XSizeHints *size = XAllocSizeHints();
    XWMHints *wm = XAllocWMHints();
    XClassHint *cls = XAllocClassHint();
    if (size) size->flags = PMinSize | PSize, size->min_width = W, size->min_height = H;
    if (size) size->width = w, size->height = h;
    if (wm) wm->flags = InputHint | StateHint, wm->input = True, wm->initial_state = NormalState;
    char res_name[] = "tessaglyph", res_class[] = "Tessaglyph", title[] = "Tessaglyph";
    if (cls) cls->res_name = res_name, cls->res_class = res_class;
    XTextProperty name;
    char *list[] = {title};
    bool named = XStringListToTextProperty(list, 1, &name);
    XSetWMProperties(dpy, win, named ? &name : nullptr, named ? &name : nullptr, nullptr, 0, size,
                     wm, cls);
    if (named) XFree(name.value);
    XFree(size), XFree(wm), XFree(cls);
    XChangeProperty(dpy, win, atoms[NET_WM_NAME], atoms[UTF8_STRING], 8, PropModeReplace,
                    reinterpret_cast<const unsigned char *>(title), int(std::strlen(title)));
    long pid = long(getpid());
    XChangeProperty(dpy, win, atoms[NET_WM_PID], XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char *>(&pid), 1);
    static long icon[2 + ICON_SIZE * ICON_SIZE]; /* format 32 properties are longs in Xlib */
    icon[0] = icon[1] = ICON_SIZE;
    for (int i = 0; i < ICON_SIZE * ICON_SIZE; i++) icon[2 + i] = long(host_icon[i]);
    XChangeProperty(dpy, win, atoms[NET_WM_ICON], XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char *>(icon), 2 + ICON_SIZE * ICON_SIZE);
    Atom protocols[] = {atoms[WM_DELETE_WINDOW], atoms[NET_WM_PING]};
    XSetWMProtocols(dpy, win, protocols, 2);
}

static void make_window(int k) {
    int scr = DefaultScreen(dpy);
    win_w = W * k, win_h = H * k;
    int x = (DisplayWidth(dpy, scr) - win_w) / 2, y = (DisplayHeight(dpy, scr) - win_h) / 2;
    XSetWindowAttributes a = {};
    a.background_pixel = BlackPixel(dpy, scr); /* the letterbox */
    a.event_mask = KeyPressMask | ExposureMask | StructureNotifyMask;
    if (host_pointer_wanted) a.event_mask |= ButtonPressMask | ButtonReleaseMask | ButtonMotionMask;
    win = XCreateWindow(dpy, DefaultRootWindow(dpy), x < 0 ? 0 : x, y < 0 ? 0 : y, unsigned(win_w),
                        unsigned(win_h), 0, CopyFromParent, InputOutput, CopyFromParent,
                        CWBackPixel | CWEventMask, &a);
    set_properties(win_w, win_h);
    gc = XCreateGC(dpy, win, 0, nullptr);
    XMapWindow(dpy, win);
}

static void forget() {
    held.clear(), held_other.clear();
    held_most = 0, fence_serial = 0;
    win = 0, image = nullptr, image_k = 0;
    screen_shown = nullptr, palette_shown = nullptr;
    ndirty = 0, any_exposed = false, layout_stale = false, in_flight = 0, full_put = 0;
    lut_made = false;
    nreads = next_read = 0;
    alt_known = keymap_loaded = false;
    xkb_event = -1;
}

// Xlib's handlers are the process's: the SDL room, tried next, has its own connection.
static void put_back_handlers() {
    if (old_error || old_lost) XSetErrorHandler(old_error), XSetIOErrorHandler(old_lost);
    old_error = nullptr, old_lost = nullptr;
}

static bool open_failed(std::string &why, const std::string &reason) {
    why = reason;
    if (dpy && gc) XFreeGC(dpy, gc), gc = nullptr;
    if (dpy) XCloseDisplay(dpy);
    dpy = nullptr;
    put_back_handlers();
    forget();
    signals_room(false);
    return false;
}

// A limit on open files is the reason a connection could not be made, rather than the
// display; said when it is.
// Not for this room: no X display, or an SDL driver other than x11 asked for by name.
static bool x11_applies() {
    const char *d = std::getenv("DISPLAY");
    const char *sdl = std::getenv("SDL_VIDEODRIVER");
    return d && *d && (!sdl || !*sdl || std::strcmp(sdl, "x11") == 0);
}

static bool x11_open(std::string &why) {
    if (dpy) return true;
    if (!x11_applies()) return false; /* the rooms after this one say why */
    display_name = std::getenv("DISPLAY");
    signals_room(true); /* a server that does not answer still lets a signal end the run */
    errno = 0;
    dpy = XOpenDisplay(display_name.c_str());
    if (!dpy)
        return open_failed(why, "cannot open the X display " + display_name + room_limit_said());
    xc = XGetXCBConnection(dpy);
    XSetEventQueueOwner(dpy, XCBOwnsEventQueue);
    old_error = XSetErrorHandler(x_error);
    old_lost = XSetIOErrorHandler(x_lost);
    if (!visual_usable(why)) return open_failed(why, why);
    XInternAtoms(dpy, const_cast<char **>(atom_names), ATOMS, False, atoms);
    int k = start_scale();
    make_window(k);
    use_shm = XShmQueryExtension(dpy);
    completion_type = use_shm ? XShmGetEventBase(dpy) + ShmCompletion : -1;
    if (!make_image(k)) return open_failed(why, "out of memory for the window's image");
    ndirty = 0; /* nothing to show until the first present */
    XFlush(dpy);
    return true;
}

static void x11_close() {
    if (!dpy && !dead) return;
    /* a server that stopped answering must not hold up the end of a run on a signal */
    if (dpy && signals_pending()) dead = dpy, dpy = nullptr;
    drop_image();
    if (dpy && gc) XFreeGC(dpy, gc), gc = nullptr;
    if (dpy) XCloseDisplay(dpy); /* dead: left to the process's end, still reachable */
    /* its socket closed all the same, without a word to the server: the saves that follow
       may need the descriptor */
    if (dead && ConnectionNumber(dead) >= 0)
        close(ConnectionNumber(dead)), ConnectionNumber(dead) = -1;
    dpy = nullptr;
    if (!dead) put_back_handlers();
    forget();
    signals_room(false);
}

const host_room x11_room = {"x11", x11_open, x11_close, x11_present, x11_key_ready, x11_getch};
