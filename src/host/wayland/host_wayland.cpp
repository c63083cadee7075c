// The Wayland host: a window of our own through wl_shm and xdg-shell, its keys as getch codes.
//
// libwayland-client and libxkbcommon are loaded when this room is tried, their functions
// looked up through one table, so a run on X11 maps neither. The protocols' interface
// descriptions are generated into the program (the core protocol's too), and requests go
// out through wl_proxy_marshal_array_flags with their arguments in an array: the protocol
// headers' inline request wrappers call the variadic wl_proxy_marshal_flags, which a table
// cannot forward, and are not used.
//
// The screen is converted into one of two shared-memory buffers, each the window's size with
// the scaled screen centred in it; a buffer the compositor holds is not written, and changes
// wait until one is released. Each buffer keeps the rectangles it lacks, and only the
// rectangles changed since the last commit are damaged. While keys wait, what the compositor
// sent is still read every few keys (it drops a client whose socket fills), a few bytes a key
// waiting; a flood is drained before the next present.
#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <dlfcn.h>
#include <initializer_list>
#include <poll.h>
#include <string>
#include <sys/mman.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include "host/console.h"
#include "host/host.h"
#include "host/pixels.h"
#include "host/room.h"
#include "host/wayland/wayland_keys.h"

#include "xdg-decoration-client-protocol.h"
#include "xdg-shell-client-protocol.h"
#include <wayland-client-core.h>
#include <wayland-client-protocol.h>
#include <xkbcommon/xkbcommon.h>

constexpr const char *WAYLAND_LIBRARY = "libwayland-client.so.0";
constexpr const char *XKB_LIBRARY = "libxkbcommon.so.0";

/* every libwayland-client and libxkbcommon function the room calls, looked up by name */
// clang-format off
#define WL_FUNCTIONS(F)                                                                            \
    F(wl_display_connect) F(wl_display_disconnect) F(wl_display_get_fd)                            \
    F(wl_display_dispatch_pending) F(wl_display_prepare_read) F(wl_display_read_events)           \
    F(wl_display_cancel_read) F(wl_display_flush) F(wl_display_roundtrip)                          \
    F(wl_display_get_error) F(wl_display_get_protocol_error) F(wl_proxy_marshal_array_flags)       \
    F(wl_proxy_add_listener) F(wl_proxy_destroy) F(wl_proxy_get_version)                          \
    F(wl_log_set_handler_client)
#define XKB_FUNCTIONS(F)                                                                           \
    F(xkb_context_new) F(xkb_context_unref) F(xkb_keymap_new_from_string) F(xkb_keymap_unref)      \
    F(xkb_keymap_key_repeats) F(xkb_state_new) F(xkb_state_unref) F(xkb_state_update_mask)         \
    F(xkb_state_key_get_one_sym) F(xkb_state_key_get_utf32) F(xkb_state_mod_name_is_active)
// clang-format on

static struct {
#define LIB_POINTER(name) decltype(&::name) name;
    WL_FUNCTIONS(LIB_POINTER)
    XKB_FUNCTIONS(LIB_POINTER)
#undef LIB_POINTER
} lib;

template <class T>
static bool lib_function(void *handle, const char *file, const char *name, T &fn,
                         std::string &why) {
    fn = reinterpret_cast<T>(dlsym(handle, name));
    if (!fn) why = std::string(file) + " has no " + name + ": " + dlerror();
    return fn;
}

/* loads both libraries and every function of the table, once; false with the reason */
static bool load_libraries(std::string &why) {
    static bool loaded;
    if (loaded) return true;
    void *wl = dlopen(WAYLAND_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (!wl) {
        why = room_library_failed(WAYLAND_LIBRARY, dlerror());
        return false;
    }
    void *xkb = dlopen(XKB_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (!xkb) {
        why = room_library_failed(XKB_LIBRARY, dlerror());
        dlclose(wl);
        return false;
    }
#define WL_LOOKUP(name) lib_function(wl, WAYLAND_LIBRARY, #name, lib.name, why) &&
#define XKB_LOOKUP(name) lib_function(xkb, XKB_LIBRARY, #name, lib.name, why) &&
    loaded = WL_FUNCTIONS(WL_LOOKUP) XKB_FUNCTIONS(XKB_LOOKUP) true;
#undef WL_LOOKUP
#undef XKB_LOOKUP
    if (!loaded) dlclose(xkb), dlclose(wl);
    return loaded; /* then kept loaded for the rest of the run */
}

// libdecor, for a frame where the compositor draws none: loaded only then, its few types
// declared here (libdecor-0's ABI), so the build needs no libdecor headers.
constexpr const char *DECOR_LIBRARY = "libdecor-0.so.0";
struct libdecor;
struct libdecor_frame;
struct libdecor_configuration;
struct libdecor_state;
struct libdecor_interface {
    void (*error)(libdecor *, int error, const char *message);
    void (*reserved[10])();
};
struct libdecor_frame_interface {
    void (*configure)(libdecor_frame *, libdecor_configuration *, void *);
    void (*close)(libdecor_frame *, void *);
    void (*commit)(libdecor_frame *, void *);
    void (*dismiss_popup)(libdecor_frame *, const char *seat, void *);
    void (*reserved[10])();
};
static struct {
    libdecor *(*libdecor_new)(wl_display *, libdecor_interface *);
    void (*libdecor_unref)(libdecor *);
    int (*libdecor_dispatch)(libdecor *, int timeout);
    libdecor_frame *(*libdecor_decorate)(libdecor *, wl_surface *, libdecor_frame_interface *,
                                         void *);
    void (*libdecor_frame_unref)(libdecor_frame *);
    void (*libdecor_frame_set_title)(libdecor_frame *, const char *);
    void (*libdecor_frame_set_app_id)(libdecor_frame *, const char *);
    void (*libdecor_frame_set_min_content_size)(libdecor_frame *, int, int);
    void (*libdecor_frame_map)(libdecor_frame *);
    void (*libdecor_frame_commit)(libdecor_frame *, libdecor_state *, libdecor_configuration *);
    bool (*libdecor_configuration_get_content_size)(libdecor_configuration *, libdecor_frame *,
                                                    int *, int *);
    libdecor_state *(*libdecor_state_new)(int, int);
    void (*libdecor_state_free)(libdecor_state *);
} decor_lib;

/* loads libdecor and its functions, once; false if it is not there */
static bool load_libdecor() {
    static int loaded; /* 1 yes, -1 no */
    if (loaded) return loaded > 0;
    loaded = -1;
    void *h = dlopen(DECOR_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (!h) return false;
    std::string why;
#define DECOR_LOOKUP(name) lib_function(h, DECOR_LIBRARY, #name, decor_lib.name, why) &&
    bool all =
        DECOR_LOOKUP(libdecor_new) DECOR_LOOKUP(libdecor_unref) DECOR_LOOKUP(libdecor_dispatch)
            DECOR_LOOKUP(libdecor_decorate) DECOR_LOOKUP(libdecor_frame_unref)
                DECOR_LOOKUP(libdecor_frame_set_title) DECOR_LOOKUP(libdecor_frame_set_app_id)
                    DECOR_LOOKUP(libdecor_frame_set_min_content_size)
                        DECOR_LOOKUP(libdecor_frame_map) DECOR_LOOKUP(libdecor_frame_commit)
                            DECOR_LOOKUP(libdecor_configuration_get_content_size)
                                DECOR_LOOKUP(libdecor_state_new)
                                    DECOR_LOOKUP(libdecor_state_free) true;
#undef DECOR_LOOKUP
    if (!all) {
        dlclose(h);
        return false;
    }
    loaded = 1;
    return true;
}

/* one request argument, as wl_proxy_marshal_array_flags takes it */
struct arg {
    wl_argument a;
    arg(int32_t v) { a.i = v; }
    arg(uint32_t v) { a.u = v; }
    arg(const char *s) { a.s = s; }
    arg(std::nullptr_t) { a.o = nullptr; } /* the new object's place */
    template <class T> arg(T *p) { a.o = reinterpret_cast<wl_object *>(p); }
};

// Sends request op on proxy; made is the interface of the object it creates, if any, at
// version (the proxy's own when 0). Returns the new object.
template <class R = void>
static R *send(void *proxy, uint32_t op, std::initializer_list<arg> args,
               const wl_interface *made = nullptr, uint32_t version = 0, uint32_t flags = 0) {
    wl_argument a[8] = {};
    int n = 0;
    for (const arg &x : args) a[n++] = x.a;
    auto *p = static_cast<wl_proxy *>(proxy);
    if (made && !version) version = lib.wl_proxy_get_version(p);
    return reinterpret_cast<R *>(lib.wl_proxy_marshal_array_flags(p, op, made, version, flags, a));
}

/* a request that destroys its object, then the proxy */
static void send_destroy(void *proxy, uint32_t op) {
    if (proxy) send(proxy, op, {}, nullptr, 0, WL_MARSHAL_FLAG_DESTROY);
}

static void listen(void *proxy, const void *listener) {
    lib.wl_proxy_add_listener(static_cast<wl_proxy *>(proxy),
                              reinterpret_cast<void (**)(void)>(const_cast<void *>(listener)),
                              nullptr);
}

constexpr int W = 640, H = 480;
constexpr int MAX_SCALE = 16;
constexpr int DECOR_W = 16, DECOR_H = 48; /* room for a frame, when the output's size is all */
constexpr int MAX_DIRTY = 32;             /* changed rectangles kept before they merge */
constexpr int MAX_OUTPUTS = 8;
constexpr int MAX_REPEATS = 32; /* repeats taken at once from the timer, however late */
constexpr int READ_EVERY = 4;   /* keys returned from a backlog between reads of the socket */
constexpr int MAX_READS = 64;   /* reads of the socket at once, each of up to 4 kB */

struct rect_list {
    host_rect r[MAX_DIRTY];
    int n = 0;
};

struct buffer {
    wl_buffer *wb = nullptr;
    uint32_t *px = nullptr; /* bw x bh, XRGB8888 */
    bool busy = false;      /* held by the compositor */
    rect_list lacks;        /* screen rectangles changed since it was last written */
};

struct output {
    wl_output *wo = nullptr;
    uint32_t name = 0;
    int w = 0, h = 0; /* its current mode, in its pixels */
    int scale = 1;
    bool entered = false; /* the window is on it */
};

static std::string display_name; /* as WAYLAND_DISPLAY gave it */
static wl_display *display;
static bool dead; /* the connection failed: never spoken to again */
static wl_registry *registry;
static wl_compositor *compositor;
static wl_shm *shm;
static xdg_wm_base *wm_base;
static zxdg_decoration_manager_v1 *decoration_manager;
static wl_seat *seat;
static wl_keyboard *keyboard;
static wl_pointer *pointer; /* only when the run wants the pointer */
static output outputs[MAX_OUTPUTS];
static int noutputs;
static wl_surface *surface;
static xdg_surface *xsurface;
static xdg_toplevel *toplevel;
static zxdg_toplevel_decoration_v1 *decoration;
static bool server_frame;      /* the compositor draws the window's frame */
static bool full_or_maximized; /* as last configured: no frame wanted */
static libdecor *decor;        /* libdecor, drawing the frame where the compositor does not */
static libdecor_frame *frame;

static bool configured;      /* the first configure came: buffers may be attached */
static int conf_w, conf_h;   /* the size last configured, 0 for ours to choose */
static int bound_w, bound_h; /* the bounds the compositor gave, 0 if none */
static int start_w, start_h; /* the window's size when ours to choose, surface units */
static int buffer_scale = 1; /* the surface's buffer scale */
static bool layout_stale;    /* size or scale changed: new buffers before the next commit */
static bool close_requested; /* the compositor asked the window to close */
static int bw, bh;           /* the buffers' size, in buffer pixels */
static int image_k;          /* the screen's scale in them */
static int off_x, off_y;     /* where the scaled screen's top-left lies in them */
static uint8_t *pool_memory; /* both buffers' pixels */
static size_t pool_size;
static buffer buffers[2];
static int last_committed = -1; /* the buffer shown last */
static rect_list damage;        /* screen rectangles changed since the last commit */
static bool damage_all;         /* the whole buffer differs from the one shown */
static bool flush_blocked;      /* the socket was full: wait until it takes more */
static const uint8_t (*screen_shown)[W];
static const uint8_t (*palette_shown)[3];
static uint32_t lut[256];

static xkb_context *xkb;
static xkb_keymap *keymap;
static xkb_state *kstate;
static std::string keymap_text; /* the keymap as the compositor sent it, compiled when needed */
static uint32_t mods[4];        /* depressed, latched, locked, group: for a state made later */
static int repeat_rate = 25, repeat_delay = 600; /* keys a second (0: none), milliseconds */
static int repeat_fd = -1;                       /* timerfd for the held key */
static uint32_t repeat_key;                      /* its evdev code, while armed */
static bool repeat_armed;
static std::deque<int> reads; /* getch reads of keys taken, not yet returned */
static std::deque<host_pointer_event> pointer_reads; /* one for each HOST_POINTER in reads */
static bool pointer_on;                              /* the pointer is over the window's surface */
static wl_surface *cursor_surface; /* the arrow shown over the window, made at the first enter */
static wl_buffer *cursor_buffer;
static wl_fixed_t pointer_sx, pointer_sy; /* where, in surface units */
static unsigned buttons_held;             /* bit b for button b (1 left, 2 middle, 3 right) */

static int scale_for(int w, int h) {
    int s = w / W < h / H ? w / W : h / H;
    return s < 1 ? 1 : s > MAX_SCALE ? MAX_SCALE : s;
}

[[noreturn]] static void lost() {
    int e = display ? lib.wl_display_get_error(display) : 0;
    std::string why;
    if (e == EPROTO) {
        const wl_interface *iface = nullptr;
        uint32_t id = 0;
        uint32_t code = lib.wl_display_get_protocol_error(display, &iface, &id);
        why = std::string("the compositor refused a request (") +
              (iface ? iface->name : "unknown object") + " error " + std::to_string(code) + ")";
        if (!room_wayland_said.empty()) why += ": " + room_wayland_said;
    } else {
        why = e && e != EAGAIN ? std::strerror(e) : "the connection closed";
    }
    dead = true;
    host_error(("tessaglyph: lost the Wayland display " + display_name + ": " + why).c_str());
    host_exit(1);
}

/* ---- presenting ---- */

static void add_rect(rect_list &l, host_rect r) {
    r.l = r.l < 0 ? 0 : r.l, r.t = r.t < 0 ? 0 : r.t;
    r.r = r.r > W - 1 ? W - 1 : r.r, r.b = r.b > H - 1 ? H - 1 : r.b;
    if (r.l > r.r || r.t > r.b) return;
    if (l.n == MAX_DIRTY) {
        host_rect &u = l.r[0];
        for (int i = 1; i < l.n; i++) {
            u.l = l.r[i].l < u.l ? l.r[i].l : u.l, u.t = l.r[i].t < u.t ? l.r[i].t : u.t;
            u.r = l.r[i].r > u.r ? l.r[i].r : u.r, u.b = l.r[i].b > u.b ? l.r[i].b : u.b;
        }
        l.n = 1;
    }
    l.r[l.n++] = r;
}

/* where screen rectangle r lies in the buffers, clipped to them; false if outside */
static bool placed(const host_rect &r, int &x0, int &y0, int &x1, int &y1) {
    int k = image_k;
    x0 = off_x + r.l * k, x1 = off_x + (r.r + 1) * k;
    y0 = off_y + r.t * k, y1 = off_y + (r.b + 1) * k;
    x0 = x0 < 0 ? 0 : x0, y0 = y0 < 0 ? 0 : y0;
    x1 = x1 > bw ? bw : x1, y1 = y1 > bh ? bh : y1;
    return x0 < x1 && y0 < y1;
}

// Converts a screen rectangle into buffer b: each pixel a k x k block.
static void convert(buffer &b, const host_rect &r) {
    int x0, y0, x1, y1, k = image_k;
    if (!placed(r, x0, y0, x1, y1)) return;
    size_t n = size_t(x1 - x0);
    for (int y = y0; y < y1;) {
        int sy = (y - off_y) / k, end = off_y + (sy + 1) * k;
        end = end > y1 ? y1 : end;
        uint32_t *first = b.px + size_t(y) * bw + x0;
        scaled_row(first, screen_shown[sy], lut, x0 - off_x, k, int(n));
        for (y++; y < end; y++) std::memcpy(b.px + size_t(y) * bw + x0, first, n * 4);
    }
}

static void buffer_release(void *, wl_buffer *wb) {
    for (buffer &b : buffers)
        if (b.wb == wb) b.busy = false;
}
static const wl_buffer_listener buffer_listener = {buffer_release};

static void drop_buffers() {
    for (buffer &b : buffers) {
        send_destroy(b.wb, WL_BUFFER_DESTROY);
        b = buffer();
    }
    if (pool_memory) munmap(pool_memory, pool_size);
    pool_memory = nullptr, pool_size = 0;
    last_committed = -1;
}

// Two buffers of w x h in one pool of shared memory, black until written; false if the
// memory cannot be had.
static bool make_buffers(int w, int h) {
    drop_buffers();
    size_t one = size_t(w) * h * 4;
    int fd = memfd_create("tessaglyph", MFD_CLOEXEC);
    if (fd < 0) return false;
    if (ftruncate(fd, off_t(one * 2)) != 0) {
        close(fd);
        return false;
    }
    void *m = mmap(nullptr, one * 2, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (m == MAP_FAILED) {
        close(fd);
        return false;
    }
    pool_memory = static_cast<uint8_t *>(m), pool_size = one * 2;
    auto *pool = send<wl_shm_pool>(
        shm, WL_SHM_CREATE_POOL, {nullptr, int32_t(fd), int32_t(one * 2)}, &wl_shm_pool_interface);
    close(fd); /* the compositor has its own */
    for (int i = 0; i < 2; i++) {
        buffer &b = buffers[i];
        b.wb = send<wl_buffer>(pool, WL_SHM_POOL_CREATE_BUFFER,
                               {nullptr, int32_t(one * i), int32_t(w), int32_t(h), int32_t(w * 4),
                                uint32_t(WL_SHM_FORMAT_XRGB8888)},
                               &wl_buffer_interface);
        listen(b.wb, &buffer_listener);
        b.px = reinterpret_cast<uint32_t *>(pool_memory + one * i);
        b.lacks.n = 1, b.lacks.r[0] = {0, 0, W - 1, H - 1};
    }
    send_destroy(pool, WL_SHM_POOL_DESTROY); /* the buffers keep the memory */
    bw = w, bh = h;
    return true;
}

// The buffers for the window as configured now: its size in buffer pixels, the largest
// scale that fits, the screen centred.
static void relayout() {
    layout_stale = false;
    int w = (conf_w > 0 ? conf_w : start_w) * buffer_scale;
    int h = (conf_h > 0 ? conf_h : start_h) * buffer_scale;
    if (w != bw || h != bh || !buffers[0].wb) {
        if (!make_buffers(w, h)) {
            host_error("tessaglyph: out of memory for the window's buffers");
            host_exit(1);
        }
    }
    image_k = scale_for(bw, bh);
    off_x = (bw - W * image_k) / 2, off_y = (bh - H * image_k) / 2;
    for (buffer &b : buffers) b.lacks.n = 1, b.lacks.r[0] = {0, 0, W - 1, H - 1};
    damage_all = true;
    send(surface, WL_SURFACE_SET_BUFFER_SCALE, {int32_t(buffer_scale)});
}

/* a buffer the compositor does not hold, the one not shown first */
static buffer *free_buffer() {
    for (int i = 0; i < 2; i++) {
        int j = last_committed < 0 ? i : (last_committed + 1 + i) % 2;
        if (!buffers[j].busy) return &buffers[j];
    }
    return nullptr;
}

// Commits what is due, into a buffer the compositor does not hold; with none free the
// changes wait for a release.
static void flush() {
    if (!screen_shown || !configured || dead) return;
    if (layout_stale) relayout();
    if (!damage.n && !damage_all) return;
    buffer *b = free_buffer();
    if (!b) return;
    make_xrgb_lut(palette_shown, lut);
    for (int i = 0; i < b->lacks.n; i++) convert(*b, b->lacks.r[i]);
    b->lacks.n = 0;
    send(surface, WL_SURFACE_ATTACH, {b->wb, int32_t(0), int32_t(0)});
    int x0, y0, x1, y1;
    if (damage_all)
        send(surface, WL_SURFACE_DAMAGE_BUFFER, {int32_t(0), int32_t(0), int32_t(bw), int32_t(bh)});
    else
        for (int i = 0; i < damage.n; i++)
            if (placed(damage.r[i], x0, y0, x1, y1))
                send(surface, WL_SURFACE_DAMAGE_BUFFER,
                     {int32_t(x0), int32_t(y0), int32_t(x1 - x0), int32_t(y1 - y0)});
    send(surface, WL_SURFACE_COMMIT, {});
    b->busy = true;
    last_committed = int(b - buffers);
    damage.n = 0, damage_all = false;
    if (lib.wl_display_flush(display) < 0) {
        if (errno != EAGAIN) lost();
        flush_blocked = true;
    }
}

static void wayland_present(const uint8_t (*screen)[640], const uint8_t (*palette)[3],
                            const host_rect *rects, int nrects) {
    if (!display || dead) return;
    screen_shown = screen; /* the editor draws into it only between presents */
    palette_shown = palette;
    for (int i = 0; i < nrects; i++) {
        add_rect(damage, rects[i]);
        for (buffer &b : buffers) add_rect(b.lacks, rects[i]);
    }
    flush();
}

/* ---- outputs and the window ---- */

static output *output_of(wl_output *wo) {
    for (int i = 0; i < noutputs; i++)
        if (outputs[i].wo == wo) return &outputs[i];
    return nullptr;
}

/* the largest scale of the outputs the window is on, else of the first output */
static void update_buffer_scale() {
    int s = 0;
    for (int i = 0; i < noutputs; i++)
        if (outputs[i].entered && outputs[i].scale > s) s = outputs[i].scale;
    if (!s) s = noutputs ? outputs[0].scale : 1;
    s = s < 1 ? 1 : s;
    if (s == buffer_scale) return;
    buffer_scale = s;
    layout_stale = true;
    damage_all = true;
}

static void output_geometry(void *, wl_output *, int32_t, int32_t, int32_t, int32_t, int32_t,
                            const char *, const char *, int32_t) {}
static void output_mode(void *, wl_output *wo, uint32_t flags, int32_t w, int32_t h, int32_t) {
    output *o = output_of(wo);
    if (o && (flags & WL_OUTPUT_MODE_CURRENT)) o->w = w, o->h = h;
}
static void output_done(void *, wl_output *) {}
static void output_scale(void *, wl_output *wo, int32_t factor) {
    if (output *o = output_of(wo)) o->scale = factor;
    if (configured) update_buffer_scale();
}
static void output_name(void *, wl_output *, const char *) {}
static void output_description(void *, wl_output *, const char *) {}
static const wl_output_listener output_listener = {
    output_geometry, output_mode, output_done, output_scale, output_name, output_description};

static void surface_enter(void *, wl_surface *, wl_output *wo) {
    if (output *o = output_of(wo)) o->entered = true;
    update_buffer_scale();
}
static void surface_leave(void *, wl_surface *, wl_output *wo) {
    if (output *o = output_of(wo)) o->entered = false;
    update_buffer_scale();
}
static const wl_surface_listener surface_listener = {surface_enter, surface_leave};

static void wm_ping(void *, xdg_wm_base *base, uint32_t serial) {
    send(base, XDG_WM_BASE_PONG, {serial});
}
static const xdg_wm_base_listener wm_base_listener = {wm_ping};

// The size the window starts at when the compositor leaves it to us: the screen at the
// largest scale that fits the bounds given, else the output less room for a frame.
static void choose_start_size() {
    int s = buffer_scale;
    int w = bound_w * s, h = bound_h * s;
    if (w <= 0 || h <= 0) {
        w = noutputs ? outputs[0].w - DECOR_W * s : W,
        h = noutputs ? outputs[0].h - DECOR_H * s : H;
    }
    int k = scale_for(w, h);
    start_w = (W * k + s - 1) / s, start_h = (H * k + s - 1) / s;
}

static void toplevel_configure(void *, xdg_toplevel *, int32_t w, int32_t h, wl_array *states) {
    if (w != conf_w || h != conf_h) layout_stale = true;
    conf_w = w, conf_h = h;
    full_or_maximized = false;
    const auto *st = static_cast<const uint32_t *>(states->data);
    for (size_t i = 0; i < states->size / sizeof *st; i++)
        if (st[i] == XDG_TOPLEVEL_STATE_FULLSCREEN || st[i] == XDG_TOPLEVEL_STATE_MAXIMIZED)
            full_or_maximized = true;
}
static void toplevel_close(void *, xdg_toplevel *) {
    close_requested = true; /* acted on once the dispatch is over */
}
static void toplevel_bounds(void *, xdg_toplevel *, int32_t w, int32_t h) {
    bound_w = w, bound_h = h;
}
static void toplevel_capabilities(void *, xdg_toplevel *, wl_array *) {}
static const xdg_toplevel_listener toplevel_listener = {toplevel_configure, toplevel_close,
                                                        toplevel_bounds, toplevel_capabilities};

static void xsurface_configure(void *, xdg_surface *xs, uint32_t serial) {
    send(xs, XDG_SURFACE_ACK_CONFIGURE, {serial});
    if (!configured) {
        configured = true;
        update_buffer_scale();
        choose_start_size();
        layout_stale = true;
    }
    if (layout_stale) damage_all = true;
}
static const xdg_surface_listener xsurface_listener = {xsurface_configure};

static void decoration_configure(void *, zxdg_toplevel_decoration_v1 *, uint32_t mode) {
    server_frame = mode == ZXDG_TOPLEVEL_DECORATION_V1_MODE_SERVER_SIDE;
}
static const zxdg_toplevel_decoration_v1_listener decoration_listener = {decoration_configure};

static void decor_error(libdecor *, int, const char *message) {
    host_error((std::string("tessaglyph: the window's frame failed: ") + message).c_str());
    host_exit(1);
}
static libdecor_interface decor_interface = {decor_error, {}};

static void frame_configure(libdecor_frame *f, libdecor_configuration *c, void *) {
    int w = 0, h = 0;
    if (!decor_lib.libdecor_configuration_get_content_size(c, f, &w, &h) || w <= 0 || h <= 0)
        w = start_w, h = start_h;
    libdecor_state *state = decor_lib.libdecor_state_new(w, h);
    decor_lib.libdecor_frame_commit(f, state, c);
    decor_lib.libdecor_state_free(state);
    /* the frame drawn again for this configuration (active or not, say) shows with the
       window's next commit: one now, when the window shows a buffer already */
    if (last_committed >= 0) send(surface, WL_SURFACE_COMMIT, {});
    if (w != conf_w || h != conf_h) layout_stale = true;
    conf_w = w, conf_h = h;
    configured = true;
    if (layout_stale) damage_all = true;
}
static void frame_close(libdecor_frame *, void *) {
    close_requested = true;
}
static void frame_commit(libdecor_frame *, void *) {
    send(surface, WL_SURFACE_COMMIT, {});
}
static void frame_dismiss_popup(libdecor_frame *, const char *, void *) {}
static libdecor_frame_interface frame_interface = {
    frame_configure, frame_close, frame_commit, frame_dismiss_popup, {}};

// A window the compositor draws no frame for, and that is not fullscreen or maximized, gets
// one from libdecor where it is installed: the toplevel is made again through it, before any
// buffer was attached. false, the window left as it is, where libdecor cannot be had.
static bool frame_through_libdecor() {
    if (!load_libdecor()) return false;
    decor = decor_lib.libdecor_new(display, &decor_interface);
    if (!decor) return false;
    send_destroy(decoration, ZXDG_TOPLEVEL_DECORATION_V1_DESTROY);
    send_destroy(toplevel, XDG_TOPLEVEL_DESTROY);
    send_destroy(xsurface, XDG_SURFACE_DESTROY);
    decoration = nullptr, toplevel = nullptr, xsurface = nullptr;
    frame = decor_lib.libdecor_decorate(decor, surface, &frame_interface, nullptr);
    if (!frame) return false;
    decor_lib.libdecor_frame_set_title(frame, "Tessaglyph");
    decor_lib.libdecor_frame_set_app_id(frame, "Tessaglyph");
    decor_lib.libdecor_frame_set_min_content_size(frame, W, H);
    decor_lib.libdecor_frame_map(frame);
    configured = false;
    return true;
}

/* ---- keys ---- */

static void stop_repeat() {
    repeat_armed = false;
    itimerspec off = {};
    if (repeat_fd >= 0) timerfd_settime(repeat_fd, 0, &off, nullptr);
}

static void start_repeat(uint32_t key) {
    if (repeat_rate <= 0 || repeat_fd < 0) return;
    long interval_ns = 1000000000L / repeat_rate;
    itimerspec t = {};
    t.it_interval.tv_sec = interval_ns / 1000000000L,
    t.it_interval.tv_nsec = interval_ns % 1000000000L;
    t.it_value.tv_sec = repeat_delay / 1000,
    t.it_value.tv_nsec = long(repeat_delay % 1000) * 1000000L;
    if (!t.it_value.tv_sec && !t.it_value.tv_nsec) t.it_value.tv_nsec = 1;
    timerfd_settime(repeat_fd, 0, &t, nullptr);
    repeat_key = key, repeat_armed = true;
}

// The keymap the compositor sent, compiled: done once the first frame is out, or at the
// first key if that comes sooner; a keymap that does not compile leaves the keys unread.
static bool compile_keymap() {
    if (kstate) return true;
    if (keymap_text.empty()) return false;
    if (!xkb) xkb = lib.xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    if (xkb)
        keymap = lib.xkb_keymap_new_from_string(xkb, keymap_text.c_str(), XKB_KEYMAP_FORMAT_TEXT_V1,
                                                XKB_KEYMAP_COMPILE_NO_FLAGS);
    keymap_text.clear();
    keymap_text.shrink_to_fit();
    if (keymap) kstate = lib.xkb_state_new(keymap);
    if (!kstate) {
        host_error("tessaglyph: the compositor's keyboard map does not compile: keys are ignored");
        return false;
    }
    lib.xkb_state_update_mask(kstate, mods[0], mods[1], mods[2], 0, 0, mods[3]);
    return true;
}

static void drop_keymap() {
    if (kstate) lib.xkb_state_unref(kstate);
    if (keymap) lib.xkb_keymap_unref(keymap);
    kstate = nullptr, keymap = nullptr;
}

static void take_key(uint32_t key) {
    uint32_t code = key + 8;
    wayland_press p = {
        lib.xkb_state_key_get_one_sym(kstate, code), code,
        lib.xkb_state_mod_name_is_active(kstate, XKB_MOD_NAME_CTRL, XKB_STATE_MODS_EFFECTIVE) > 0,
        lib.xkb_state_mod_name_is_active(kstate, XKB_MOD_NAME_ALT, XKB_STATE_MODS_EFFECTIVE) > 0,
        lib.xkb_state_key_get_utf32(kstate, code)};
    int out[WAYLAND_MAX_READS];
    int n = wayland_translate(p, out);
    reads.insert(reads.end(), out, out + n);
}

static void kb_keymap(void *, wl_keyboard *, uint32_t format, int32_t fd, uint32_t size) {
    if (format == WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1 && size > 0) {
        void *m = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
        if (m != MAP_FAILED) {
            drop_keymap();
            keymap_text.assign(static_cast<const char *>(m),
                               strnlen(static_cast<const char *>(m), size));
            munmap(m, size);
        }
    }
    close(fd);
}
static void kb_enter(void *, wl_keyboard *, uint32_t, wl_surface *, wl_array *) {}
static void kb_leave(void *, wl_keyboard *, uint32_t, wl_surface *) {
    stop_repeat();
}
static void kb_key(void *, wl_keyboard *, uint32_t, uint32_t, uint32_t key, uint32_t state) {
    if (state != WL_KEYBOARD_KEY_STATE_PRESSED) {
        if (repeat_armed && key == repeat_key) stop_repeat();
        return;
    }
    if (!compile_keymap()) return;
    take_key(key);
    if (lib.xkb_keymap_key_repeats(keymap, key + 8))
        start_repeat(key);
    else if (repeat_armed)
        stop_repeat();
}
static void kb_modifiers(void *, wl_keyboard *, uint32_t, uint32_t depressed, uint32_t latched,
                         uint32_t locked, uint32_t group) {
    mods[0] = depressed, mods[1] = latched, mods[2] = locked, mods[3] = group;
    if (kstate) lib.xkb_state_update_mask(kstate, depressed, latched, locked, 0, 0, group);
}
static void kb_repeat_info(void *, wl_keyboard *, int32_t rate, int32_t delay) {
    repeat_rate = rate, repeat_delay = delay;
    if (rate <= 0) stop_repeat();
}
static const wl_keyboard_listener keyboard_listener = {kb_keymap, kb_enter,     kb_leave,
                                                       kb_key,    kb_modifiers, kb_repeat_info};

static void release_keyboard() {
    if (!keyboard) return;
    if (lib.wl_proxy_get_version(reinterpret_cast<wl_proxy *>(keyboard)) >= 3)
        send_destroy(keyboard, WL_KEYBOARD_RELEASE);
    else
        lib.wl_proxy_destroy(reinterpret_cast<wl_proxy *>(keyboard));
    keyboard = nullptr;
    stop_repeat();
}

/* ---- the pointer ---- */

// One read for a press, a release or a move with a button held, at the screen pixel under
// the pointer: surface units to buffer pixels, then through the scale and the centring.
static void take_pointer(int kind, int button) {
    host_pointer_event p = {kind, button, 0, 0};
    int bx = int(wl_fixed_to_double(pointer_sx) * buffer_scale);
    int by = int(wl_fixed_to_double(pointer_sy) * buffer_scale);
    screen_of_window(bx, by, bw, bh, image_k ? image_k : 1, &p.x, &p.y);
    reads.push_back(HOST_POINTER);
    pointer_reads.push_back(p);
}

// The pointer's arrow, ours: a compositor shows none over a surface that sets none.
static const char *const arrow[] = {"B...........", "BB..........", "BWB.........", "BWWB........",
                                    "BWWWB.......", "BWWWWB......", "BWWWWWB.....", "BWWWWWWB....",
                                    "BWWWWWWWB...", "BWWWWWWWWB..", "BWWWWWWWWWB.", "BWWWWWWBBBBB",
                                    "BWWWBWWB....", "BWWB.BWWB...", "BWB..BWWB...", "BB....BWWB..",
                                    "B.....BWWB..", ".......BWWB.", "........BB.."};
constexpr int ARROW_W = 12, ARROW_H = 19;

static void cursor_release(void *, wl_buffer *) {}
static const wl_buffer_listener cursor_listener = {cursor_release};

// The arrow in a buffer of its own, on a surface of its own; nothing if the memory is not there.
static void make_cursor() {
    size_t size = ARROW_W * ARROW_H * 4;
    int fd = memfd_create("tessaglyph-cursor", MFD_CLOEXEC);
    if (fd < 0) return;
    void *m = ftruncate(fd, off_t(size)) == 0
                  ? mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0)
                  : MAP_FAILED;
    if (m == MAP_FAILED) {
        close(fd);
        return;
    }
    auto *px = static_cast<uint32_t *>(m);
    for (int y = 0; y < ARROW_H; y++)
        for (int x = 0; x < ARROW_W; x++)
            px[y * ARROW_W + x] = arrow[y][x] == 'B'   ? 0xFF000000u
                                  : arrow[y][x] == 'W' ? 0xFFFFFFFFu
                                                       : 0;
    munmap(m, size);
    auto *pool = send<wl_shm_pool>(shm, WL_SHM_CREATE_POOL, {nullptr, int32_t(fd), int32_t(size)},
                                   &wl_shm_pool_interface);
    close(fd);
    cursor_buffer = send<wl_buffer>(pool, WL_SHM_POOL_CREATE_BUFFER,
                                    {nullptr, 0, int32_t(ARROW_W), int32_t(ARROW_H),
                                     int32_t(ARROW_W * 4), uint32_t(WL_SHM_FORMAT_ARGB8888)},
                                    &wl_buffer_interface);
    listen(cursor_buffer, &cursor_listener);
    send_destroy(pool, WL_SHM_POOL_DESTROY);
    cursor_surface = send<wl_surface>(compositor, WL_COMPOSITOR_CREATE_SURFACE, {nullptr},
                                      &wl_surface_interface);
    send(cursor_surface, WL_SURFACE_ATTACH, {cursor_buffer, int32_t(0), int32_t(0)});
    send(cursor_surface, WL_SURFACE_DAMAGE,
         {int32_t(0), int32_t(0), int32_t(ARROW_W), int32_t(ARROW_H)});
    send(cursor_surface, WL_SURFACE_COMMIT, {});
}

static void ptr_enter(void *, wl_pointer *p, uint32_t serial, wl_surface *s, wl_fixed_t x,
                      wl_fixed_t y) {
    pointer_on = s == surface; /* not libdecor's frame, which sets its own */
    pointer_sx = x, pointer_sy = y;
    if (!pointer_on) return;
    if (!cursor_surface) make_cursor();
    if (cursor_surface)
        send(p, WL_POINTER_SET_CURSOR, {serial, cursor_surface, int32_t(0), int32_t(0)});
}
static void ptr_leave(void *, wl_pointer *, uint32_t, wl_surface *) {
    pointer_on = false;
}
static void ptr_motion(void *, wl_pointer *, uint32_t, wl_fixed_t x, wl_fixed_t y) {
    if (!pointer_on) return;
    pointer_sx = x, pointer_sy = y;
    int held = buttons_held & 2 ? 1 : buttons_held & 8 ? 3 : buttons_held & 4 ? 2 : 0;
    if (held) take_pointer(HOST_MOVE, held);
}
static void ptr_button(void *, wl_pointer *, uint32_t, uint32_t, uint32_t code, uint32_t state) {
    int b = code == 0x110 ? 1 : code == 0x111 ? 3 : code == 0x112 ? 2 : 0; /* BTN_LEFT ... */
    if (!b) return;
    if (state == WL_POINTER_BUTTON_STATE_PRESSED) {
        if (!pointer_on) return;
        buttons_held |= 1u << b;
        take_pointer(HOST_PRESS, b);
    } else if (buttons_held & (1u << b)) {
        buttons_held &= ~(1u << b);
        take_pointer(HOST_RELEASE, b);
    }
}
static void ptr_axis(void *, wl_pointer *, uint32_t, uint32_t, wl_fixed_t) {}
static void ptr_frame(void *, wl_pointer *) {}
static void ptr_axis_source(void *, wl_pointer *, uint32_t) {}
static void ptr_axis_stop(void *, wl_pointer *, uint32_t, uint32_t) {}
static void ptr_axis_discrete(void *, wl_pointer *, uint32_t, int32_t) {}
[[maybe_unused]] static void ptr_axis_more(void *, wl_pointer *, uint32_t, int32_t) {}
[[maybe_unused]] static void ptr_axis_direction(void *, wl_pointer *, uint32_t, uint32_t) {}
/* every event of wl_pointer up to version 5, the most the seat is bound at; those of later
   versions, in newer headers, are never sent */
static const wl_pointer_listener pointer_listener = {
    .enter = ptr_enter,
    .leave = ptr_leave,
    .motion = ptr_motion,
    .button = ptr_button,
    .axis = ptr_axis,
    .frame = ptr_frame,
    .axis_source = ptr_axis_source,
    .axis_stop = ptr_axis_stop,
    .axis_discrete = ptr_axis_discrete,
#ifdef WL_POINTER_AXIS_VALUE120_SINCE_VERSION
    .axis_value120 = ptr_axis_more,
#endif
#ifdef WL_POINTER_AXIS_RELATIVE_DIRECTION_SINCE_VERSION
    .axis_relative_direction = ptr_axis_direction,
#endif
};

static void release_pointer() {
    if (!pointer) return;
    if (lib.wl_proxy_get_version(reinterpret_cast<wl_proxy *>(pointer)) >= 3)
        send_destroy(pointer, WL_POINTER_RELEASE);
    else
        lib.wl_proxy_destroy(reinterpret_cast<wl_proxy *>(pointer));
    pointer = nullptr;
    pointer_on = false, buttons_held = 0;
}

static void seat_capabilities(void *, wl_seat *s, uint32_t caps) {
    bool points = host_pointer_wanted && (caps & WL_SEAT_CAPABILITY_POINTER);
    if (points && !pointer) {
        pointer = send<wl_pointer>(s, WL_SEAT_GET_POINTER, {nullptr}, &wl_pointer_interface);
        listen(pointer, &pointer_listener);
    } else if (!points && pointer) {
        release_pointer();
    }
    bool has = caps & WL_SEAT_CAPABILITY_KEYBOARD;
    if (has && !keyboard) {
        keyboard = send<wl_keyboard>(s, WL_SEAT_GET_KEYBOARD, {nullptr}, &wl_keyboard_interface);
        listen(keyboard, &keyboard_listener);
    } else if (!has && keyboard) {
        release_keyboard();
    }
}
static void seat_name(void *, wl_seat *, const char *) {}
static const wl_seat_listener seat_listener = {seat_capabilities, seat_name};

/* ---- globals ---- */

template <class T>
static T *bind(uint32_t name, const wl_interface *iface, uint32_t have, uint32_t want) {
    uint32_t v = have < want ? have : want;
    return send<T>(registry, WL_REGISTRY_BIND, {name, iface->name, v, nullptr}, iface, v);
}

static void global(void *, wl_registry *, uint32_t name, const char *iface, uint32_t version) {
    std::string i = iface;
    if (i == "wl_compositor" && version >= 4 && !compositor) {
        compositor = bind<wl_compositor>(name, &wl_compositor_interface, version, 4);
    } else if (i == "wl_shm" && !shm) {
        shm = bind<wl_shm>(name, &wl_shm_interface, version, 1);
    } else if (i == "xdg_wm_base" && !wm_base) {
        wm_base = bind<xdg_wm_base>(name, &xdg_wm_base_interface, version, 4);
        listen(wm_base, &wm_base_listener);
    } else if (i == "zxdg_decoration_manager_v1" && !decoration_manager) {
        decoration_manager = bind<zxdg_decoration_manager_v1>(
            name, &zxdg_decoration_manager_v1_interface, version, 1);
    } else if (i == "wl_seat" && !seat) {
        seat = bind<wl_seat>(name, &wl_seat_interface, version, 5);
        listen(seat, &seat_listener);
    } else if (i == "wl_output" && version >= 2 && noutputs < MAX_OUTPUTS) {
        output &o = outputs[noutputs++];
        o = output();
        o.name = name;
        o.wo = bind<wl_output>(name, &wl_output_interface, version, 2);
        listen(o.wo, &output_listener);
    }
}

static void global_remove(void *, wl_registry *, uint32_t name) {
    for (int i = 0; i < noutputs; i++) {
        if (outputs[i].name != name) continue;
        lib.wl_proxy_destroy(reinterpret_cast<wl_proxy *>(outputs[i].wo));
        outputs[i] = outputs[--noutputs];
        update_buffer_scale();
        return;
    }
}
static const wl_registry_listener registry_listener = {global, global_remove};

/* ---- waiting ---- */

// Runs the handlers of the events already read; the connection failing ends the run.
static bool dispatch() {
    int n = lib.wl_display_dispatch_pending(display);
    if (n < 0) lost();
    return n > 0;
}

/* repeats of the held key that the timer counted, taken as key presses */
static void take_repeats() {
    uint64_t n = 0;
    if (repeat_fd < 0 || read(repeat_fd, &n, sizeof n) != sizeof n || !repeat_armed || !kstate)
        return;
    for (uint64_t i = 0; i < n && i < MAX_REPEATS; i++) take_key(repeat_key);
}

// Reads what the compositor sent, waiting at most timeout ms (-1: until something comes),
// with the stop signals' pipe and the repeat timer in the same poll; no CPU while waiting.
static void read_events(int timeout) {
    while (lib.wl_display_prepare_read(display) != 0) dispatch();
    flush_blocked = false;
    if (lib.wl_display_flush(display) < 0) {
        if (errno != EAGAIN) {
            lib.wl_display_cancel_read(display);
            lost();
        }
        flush_blocked = true; /* the rest goes once the socket takes more */
    }
    pollfd p[3] = {{lib.wl_display_get_fd(display), POLLIN, 0},
                   {repeat_fd, POLLIN, 0},
                   {signals_fd(), POLLIN, 0}};
    if (flush_blocked) p[0].events |= POLLOUT;
    int n = poll(p, signals_fd() >= 0 ? 3 : 2, timeout);
    if (n > 0 && (p[0].revents & (POLLIN | POLLERR | POLLHUP))) {
        if (lib.wl_display_read_events(display) < 0) lost();
    } else {
        lib.wl_display_cancel_read(display);
    }
    /* a key let go in what was read stops its repeat before the timer's count is taken, so
       a program busy past the delay adds no repeats of a key already up */
    dispatch();
    if (n > 0 && (p[1].revents & POLLIN)) take_repeats();
}

// Reads all the compositor has sent so far into libwayland's queue, without waiting, and
// takes the keys in it: the compositor drops a client that lets its socket fill.
static void read_all() {
    for (int i = 0; i < MAX_READS; i++) {
        while (lib.wl_display_prepare_read(display) != 0) dispatch();
        pollfd p = {lib.wl_display_get_fd(display), POLLIN, 0};
        if (poll(&p, 1, 0) <= 0) {
            lib.wl_display_cancel_read(display);
            break;
        }
        if (lib.wl_display_read_events(display) < 0) lost();
    }
    dispatch();
}

static bool wayland_key_ready() {
    if (!reads.empty()) return true;
    if (signals_pending() || close_requested) return false;
    dispatch();
    if (reads.empty() && !close_requested) read_events(0);
    return !reads.empty();
}

static int wayland_getch() {
    static int since_read;
    for (;;) {
        if (!reads.empty()) {
            /* a backlog of keys does not stop the reading */
            if (++since_read >= READ_EVERY) since_read = 0, read_all();
            int c = reads.front();
            reads.pop_front();
            if (c == HOST_POINTER)
                host_pointer_set(pointer_reads.front()), pointer_reads.pop_front();
            return c;
        }
        if (signals_pending()) signals_exit();
        if (close_requested) host_exit(0);
        if (dispatch()) continue;
        flush();
        if (screen_shown && !kstate && !keymap_text.empty()) compile_keymap();
        if (!reads.empty() || close_requested) continue;
        read_events(-1);
    }
}

/* ---- opening and closing ---- */

static void forget() {
    registry = nullptr, compositor = nullptr, shm = nullptr, wm_base = nullptr;
    decoration_manager = nullptr, seat = nullptr, keyboard = nullptr;
    noutputs = 0;
    surface = nullptr, xsurface = nullptr, toplevel = nullptr, decoration = nullptr;
    server_frame = full_or_maximized = false;
    configured = layout_stale = close_requested = damage_all = flush_blocked = false;
    conf_w = conf_h = bound_w = bound_h = start_w = start_h = 0;
    buffer_scale = 1, bw = bh = image_k = 0, last_committed = -1, damage.n = 0;
    for (buffer &b : buffers) b = buffer();
    screen_shown = nullptr, palette_shown = nullptr;
    keymap_text.clear();
    reads.clear();
    pointer_reads.clear();
    pointer = nullptr, pointer_on = false, buttons_held = 0;
    repeat_armed = false;
    repeat_rate = 25, repeat_delay = 600;
}

static void forget_proxy(void *proxy) {
    if (proxy) lib.wl_proxy_destroy(static_cast<wl_proxy *>(proxy));
}

// Destroys every object; on a connection that failed libwayland only frees them.
static void shut() {
    drop_buffers();
    if (frame) decor_lib.libdecor_frame_unref(frame);
    if (decor) decor_lib.libdecor_unref(decor);
    frame = nullptr, decor = nullptr;
    send_destroy(decoration, ZXDG_TOPLEVEL_DECORATION_V1_DESTROY);
    send_destroy(toplevel, XDG_TOPLEVEL_DESTROY);
    send_destroy(xsurface, XDG_SURFACE_DESTROY);
    send_destroy(surface, WL_SURFACE_DESTROY);
    release_keyboard();
    release_pointer();
    send_destroy(cursor_surface, WL_SURFACE_DESTROY);
    send_destroy(cursor_buffer, WL_BUFFER_DESTROY);
    cursor_surface = nullptr, cursor_buffer = nullptr;
    for (int i = 0; i < noutputs; i++) forget_proxy(outputs[i].wo);
    forget_proxy(seat);
    send_destroy(decoration_manager, ZXDG_DECORATION_MANAGER_V1_DESTROY);
    send_destroy(wm_base, XDG_WM_BASE_DESTROY);
    forget_proxy(shm);
    forget_proxy(compositor);
    forget_proxy(registry);
    if (display && !dead) lib.wl_display_flush(display);
    drop_keymap();
    if (xkb) lib.xkb_context_unref(xkb);
    xkb = nullptr;
    if (repeat_fd >= 0) close(repeat_fd);
    repeat_fd = -1;
    if (display) lib.wl_display_disconnect(display);
    display = nullptr;
    dead = false;
    forget();
    signals_room(false);
}

static bool open_failed(std::string &why, const std::string &reason) {
    why = reason;
    shut();
    return false;
}

// Not for this room: no Wayland display, or an SDL driver asked for by name.
static bool wayland_applies() {
    const char *d = std::getenv("WAYLAND_DISPLAY");
    const char *sdl = std::getenv("SDL_VIDEODRIVER");
    return d && *d && (!sdl || !*sdl);
}

static void wait_configured() {
    while (!configured) {
        if (signals_pending()) signals_exit();
        if (close_requested) host_exit(0);
        read_events(-1);
    }
}

static bool wayland_open(std::string &why) {
    if (display) return true;
    if (!wayland_applies()) return false; /* the rooms after this one say why */
    if (!load_libraries(why)) return false;
    display_name = std::getenv("WAYLAND_DISPLAY");
    lib.wl_log_set_handler_client(room_keep_wayland_message); /* a protocol error's text too */
    signals_room(true);
    display = lib.wl_display_connect(nullptr);
    if (!display)
        return open_failed(why, "cannot connect to the Wayland display " + display_name +
                                    room_limit_said());
    repeat_fd = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK);
    registry =
        send<wl_registry>(display, WL_DISPLAY_GET_REGISTRY, {nullptr}, &wl_registry_interface);
    listen(registry, &registry_listener);
    if (lib.wl_display_roundtrip(display) < 0)
        return open_failed(why, "the Wayland display " + display_name + " did not answer");
    if (!compositor || !shm || !wm_base)
        return open_failed(why, "the Wayland display " + display_name +
                                    " offers no wl_compositor 4, wl_shm and xdg_wm_base");
    surface = send<wl_surface>(compositor, WL_COMPOSITOR_CREATE_SURFACE, {nullptr},
                               &wl_surface_interface);
    listen(surface, &surface_listener);
    xsurface = send<xdg_surface>(wm_base, XDG_WM_BASE_GET_XDG_SURFACE, {nullptr, surface},
                                 &xdg_surface_interface);
    listen(xsurface, &xsurface_listener);
    toplevel =
        send<xdg_toplevel>(xsurface, XDG_SURFACE_GET_TOPLEVEL, {nullptr}, &xdg_toplevel_interface);
    listen(toplevel, &toplevel_listener);
    send(toplevel, XDG_TOPLEVEL_SET_TITLE, {"Tessaglyph"});
    send(toplevel, XDG_TOPLEVEL_SET_APP_ID, {"Tessaglyph"});
    send(toplevel, XDG_TOPLEVEL_SET_MIN_SIZE, {int32_t(W), int32_t(H)});
    if (decoration_manager) {
        decoration = send<zxdg_toplevel_decoration_v1>(
            decoration_manager, ZXDG_DECORATION_MANAGER_V1_GET_TOPLEVEL_DECORATION,
            {nullptr, toplevel}, &zxdg_toplevel_decoration_v1_interface);
        listen(decoration, &decoration_listener);
        send(decoration, ZXDG_TOPLEVEL_DECORATION_V1_SET_MODE,
             {uint32_t(ZXDG_TOPLEVEL_DECORATION_V1_MODE_SERVER_SIDE)});
    }
    send(surface, WL_SURFACE_COMMIT, {});
    wait_configured();
    if (!server_frame && !full_or_maximized) {
        if (frame_through_libdecor())
            wait_configured();
        else if (!toplevel)
            return open_failed(why, "libdecor could not make the window's frame");
    }
    return true;
}

static void wayland_close() {
    if (display) shut();
}

const host_room wayland_room = {"wayland",       wayland_open,      wayland_close,
                                wayland_present, wayland_key_ready, wayland_getch};
