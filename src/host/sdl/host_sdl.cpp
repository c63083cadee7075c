// The SDL room: the window through SDL (Wayland and other drivers), keys as getch codes.
// libSDL2 is loaded only when this room is tried: an X11 run neither links nor maps it.
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <dlfcn.h>
#include <string>
#include <unistd.h>

#include "host/console.h"
#include "host/host.h"
#include "host/icon.h"
#include "host/pixels.h"
#include "host/room.h"
#include "host/sdl/sdl_keys.h"

// Xlib after SDL: SDL's X11 driver loads the same libX11 the X11 room links.
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xproto.h>
#include <X11/Xutil.h>

constexpr const char *SDL_LIBRARY = "libSDL2-2.0.so.0";

/* every SDL function the room calls, looked up by name in SDL_LIBRARY */
// clang-format off
#define SDL_FUNCTIONS(F)                                                                           \
    F(ClearError) F(ConvertPixels) F(CreateRGBSurfaceWithFormatFrom) F(CreateWindow)               \
    F(DestroyWindow) F(EventState) F(FillRect) F(FreeSurface) F(GetCurrentVideoDriver)             \
    F(GetDisplayUsableBounds) F(GetError) F(GetHint) F(GetNumVideoDrivers) F(GetVideoDriver)       \
    F(GetWindowSurface) F(GetWindowWMInfo) F(Init) F(InitSubSystem) F(LockSurface) F(MapRGB)       \
    F(PollEvent) F(Quit) F(QuitSubSystem) F(SetEventFilter) F(SetHint)                             \
    F(SetWindowIcon) F(SetWindowMinimumSize) F(ShowWindow) F(StartTextInput) F(UnlockSurface)      \
    F(UpdateWindowSurface) F(UpdateWindowSurfaceRects) F(WaitEvent) F(strcasecmp)
// clang-format on

static struct {
#define SDL_POINTER(name) decltype(&::SDL_##name) name;
    SDL_FUNCTIONS(SDL_POINTER)
#undef SDL_POINTER
} sdl;

template <class T> static bool sdl_function(void *lib, const char *name, T &fn, std::string &why) {
    fn = reinterpret_cast<T>(dlsym(lib, name));
    if (!fn) why = std::string(SDL_LIBRARY) + " has no " + name + ": " + dlerror();
    return fn;
}

/* loads SDL_LIBRARY and every function of the table, once; false with the reason */
static bool load_sdl(std::string &why) {
    static bool loaded;
    if (loaded) return true;
    void *lib = dlopen(SDL_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
        why = room_library_failed(SDL_LIBRARY, dlerror());
        return false;
    }
#define SDL_LOOKUP(name) sdl_function(lib, "SDL_" #name, sdl.name, why) &&
    loaded = SDL_FUNCTIONS(SDL_LOOKUP) true;
#undef SDL_LOOKUP
    if (!loaded) dlclose(lib);
    return loaded; /* then kept loaded for the rest of the run */
}

constexpr int W = 640, H = 480;
constexpr int MAX_SCALE = 16;
constexpr int DECOR_W = 16, DECOR_H = 48; /* room for a window manager's frame and title bar */
static SDL_Window *window;
static Window x_window;                  /* the same window on SDL's X11 driver, or 0 */
static const uint8_t (*screen_shown)[W]; /* the editor's screen as last presented, for redraws */
static uint32_t lut[256];                /* its palette as last presented, XRGB8888 */
static uint32_t row[W * MAX_SCALE]; /* one scaled row on its way to a surface of another format */
static SDL_Surface *shown;          /* the window surface last drawn into, and its size */
static int shown_w, shown_h;
static bool min_size_set; /* the window's minimum size was given to the system */
static bool stale;        /* the whole window needs drawing */
static int reads[HOST_MAX_READS];
static int nreads, next_read;
static host_keydown last_keydown;

// SDL's own event queue holds 65,535 events and drops the rest, and SDL's X11 driver reads
// every X event waiting: a key is three events, so a backlog of 22k keys would lose some.
// Once SDL's queue holds many, events wait in a queue of ours, which has no limit; SDL's
// queue is read first, then ours, so the events keep their order.
constexpr int SDL_QUEUE_MOST = 8192;
static std::deque<SDL_Event> held;
static int in_sdl; /* events let into SDL's queue and not read yet, at most */

static int scale_for(int w, int h) {
    int s = w / W < h / H ? w / W : h / H;
    return s < 1 ? 1 : s > MAX_SCALE ? MAX_SCALE : s;
}

/* converts straight into an XRGB8888 surface, through row into any other */
static void put_row(SDL_Surface *s, uint8_t *dst, int sy, int x, int k, int n) {
    if (s->format->format == SDL_PIXELFORMAT_XRGB8888) {
        scaled_row(reinterpret_cast<uint32_t *>(dst), screen_shown[sy], lut, x, k, n);
        return;
    }
    scaled_row(row, screen_shown[sy], lut, x, k, n);
    sdl.ConvertPixels(n, 1, SDL_PIXELFORMAT_XRGB8888, row, n * 4, s->format->format, dst, s->pitch);
}

// Draws the screen's rectangle r into s, scaled and centred, clipped to s; false if nothing shows.
static bool draw_rect(SDL_Surface *s, const host_rect &r, SDL_Rect *out) {
    int k = scale_for(s->w, s->h);
    int ox = (s->w - W * k) / 2, oy = (s->h - H * k) / 2;
    int x0 = SDL_max(ox + r.l * k, 0), x1 = SDL_min(ox + (r.r + 1) * k, s->w);
    int y0 = SDL_max(oy + r.t * k, 0), y1 = SDL_min(oy + (r.b + 1) * k, s->h);
    if (x0 >= x1 || y0 >= y1) return false;
    int n = x1 - x0, bpp = s->format->BytesPerPixel;
    uint8_t *pixels = static_cast<uint8_t *>(s->pixels);
    for (int y = y0; y < y1;) {
        int sy = (y - oy) / k, end = SDL_min(oy + (sy + 1) * k, y1);
        uint8_t *first = pixels + y * s->pitch + x0 * bpp;
        put_row(s, first, sy, x0 - ox, k, n);
        for (y++; y < end; y++)
            std::memcpy(pixels + y * s->pitch + x0 * bpp, first, size_t(n) * bpp);
    }
    *out = {x0, y0, n, y1 - y0};
    return true;
}

// Draws the whole window from the screen last presented: black bars around the scaled screen.
static void redraw() {
    SDL_Surface *s = sdl.GetWindowSurface(window);
    if (!s) return;
    SDL_Rect done;
    int k = scale_for(s->w, s->h);
    if (SDL_MUSTLOCK(s)) sdl.LockSurface(s);
    if (!screen_shown || s->w != W * k || s->h != H * k)
        sdl.FillRect(s, nullptr, sdl.MapRGB(s->format, 0, 0, 0));
    if (screen_shown) draw_rect(s, {0, 0, W - 1, H - 1}, &done);
    if (SDL_MUSTLOCK(s)) sdl.UnlockSurface(s);
    sdl.UpdateWindowSurface(window);
    shown = s, shown_w = s->w, shown_h = s->h;
    stale = false;
    /* given once the first frame is up: it waits on the X server, the first frame need not */
    if (!min_size_set) sdl.SetWindowMinimumSize(window, W, H);
    min_size_set = true;
}

static void sdl_present(const uint8_t (*screen)[640], const uint8_t (*palette)[3],
                        const host_rect *rects, int nrects) {
    if (!window) return;
    screen_shown = screen; /* the editor draws into it only between presents */
    make_xrgb_lut(palette, lut);
    if (nrects <= 0) {
        if (stale) redraw();
        return;
    }
    SDL_Surface *s = sdl.GetWindowSurface(window);
    if (!s) return;
    if (stale || s != shown || s->w != shown_w || s->h != shown_h) {
        redraw();
        return;
    }
    SDL_Rect done[32];
    int ndone = 0;
    if (SDL_MUSTLOCK(s)) sdl.LockSurface(s);
    for (int i = 0; i < nrects; i++) {
        host_rect r = rects[i];
        r.l = SDL_max(r.l, 0), r.t = SDL_max(r.t, 0);
        r.r = SDL_min(r.r, W - 1), r.b = SDL_min(r.b, H - 1);
        if (r.l > r.r || r.t > r.b || !draw_rect(s, r, &done[ndone])) continue;
        if (++ndone < 32) continue;
        sdl.UpdateWindowSurfaceRects(window, done, ndone);
        ndone = 0;
    }
    if (SDL_MUSTLOCK(s)) sdl.UnlockSurface(s);
    if (ndone) sdl.UpdateWindowSurfaceRects(window, done, ndone);
}

static void shut_sdl() {
    signals_room(false);
    held.clear();
    x_window = 0;
    if (window) sdl.DestroyWindow(window);
    window = nullptr;
    shown = nullptr;
    screen_shown = nullptr;
    sdl.Quit();
}

/* reason is never empty: it says what failed */
static bool open_failed(std::string &why, const std::string &reason) {
    why = reason;
    shut_sdl();
    return false;
}

/* what failed, and SDL's own words for it when it gave any */
static std::string failed(const std::string &what) {
    const char *e = sdl.GetError();
    return e && *e ? what + ": " + e : what;
}

static const char *env(const char *name) {
    const char *v = getenv(name);
    return v && *v ? v : nullptr;
}

/* SDL's drivers that run without showing anything: dummy, evdev (dummy with the input
   devices read) and offscreen */
static bool shows_nothing(const std::string &driver) {
    return driver == "offscreen" || driver == "dummy" || driver == "evdev";
}

// The drivers SDL may try when none is chosen: those that show a window. Wayland is
// left out without WAYLAND_DISPLAY, where its client library would print to stderr.
static std::string display_drivers() {
    std::string list;
    for (int i = 0; i < sdl.GetNumVideoDrivers(); i++) {
        std::string d = sdl.GetVideoDriver(i);
        if (shows_nothing(d) || (d == "wayland" && !env("WAYLAND_DISPLAY"))) continue;
        list += (list.empty() ? "" : ",") + d;
    }
    return list;
}

// libwayland, which SDL's Wayland driver loads, writes its messages to standard error
// itself: kept instead, and said as part of the run's one line.
static void keep_wayland_messages() {
    void *lib = dlopen("libwayland-client.so.0", RTLD_NOW | RTLD_LOCAL); /* SDL's, kept */
    using handler = void (*)(const char *, va_list);
    auto set = lib ? reinterpret_cast<void (*)(handler)>(dlsym(lib, "wl_log_set_handler_client"))
                   : nullptr;
    if (set) set(room_keep_wayland_message);
}

static std::string with_wayland_said(const std::string &why) {
    return room_wayland_said.empty() ? why : why + " (" + room_wayland_said + ")";
}

// SDL 2.26 wakes its own event wait with a message to the window over a second X
// connection; one still on its way when the window closes comes back as BadWindow,
// which Xlib's default handler turns into exit status 1. That error alone is dropped.
// Set before SDL_Init, so SDL's own handler passes errors on to this one and puts it
// back when it shuts down.
// Any other error, and the connection breaking, end the run with one line, as in the X11
// room, rather than with Xlib's report of several lines.
static XErrorHandler x_default_handler;

// The display ended under the window: one line, status 1. Nothing more is said to it, as a
// display that is gone can only answer with more errors.
[[noreturn]] static void display_ended(const std::string &why) {
    window = nullptr;
    host_error(("tessaglyph: " + with_wayland_said(why)).c_str());
    host_exit(1);
}

static int x_error(Display *d, XErrorEvent *e) {
    if (e->error_code == BadWindow && e->request_code == X_SendEvent) return 0;
    if (!window) return x_default_handler ? x_default_handler(d, e) : 0;
    if ((e->error_code == BadWindow || e->error_code == BadDrawable) && x_window &&
        e->resourceid == x_window)
        display_ended("another X client destroyed the window");
    char text[160] = "";
    XGetErrorText(d, e->error_code, text, sizeof text);
    display_ended(std::string("the X server refused a request: ") + text);
}

static int x_lost(Display *) {
    int e = errno;
    if (!window) return 0; /* closing: Xlib ends the process itself */
    const char *d = std::getenv("DISPLAY");
    display_ended(std::string("lost the X display ") + (d ? d : "") + ": " +
                  (e && e != EAGAIN ? std::strerror(e) : "the connection closed"));
}

static void drop_late_wakeup_errors() {
    if (x_default_handler) return;
    x_default_handler = XSetErrorHandler(x_error);
    XSetIOErrorHandler(x_lost);
}

static std::string no_display() {
    std::string x = env("DISPLAY") ? std::string("no display at ") + env("DISPLAY")
                                   : "no display (DISPLAY is not set)";
    const char *wl = env("WAYLAND_DISPLAY");
    return wl ? x + ", no Wayland compositor at " + wl : x;
}

static int start_scale() {
    SDL_Rect ub;
    if (sdl.GetDisplayUsableBounds(0, &ub) != 0) return 1;
    return scale_for(ub.w - DECOR_W, ub.h - DECOR_H);
}

// SDL's own window framebuffer (a streaming texture shown through its renderer) is ruled
// out by the hint as SDL reads it, the environment first: "0", "false" or "software".
static bool emulation_ruled_out() {
    const char *h = sdl.GetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION);
    return h &&
           (*h == '0' || sdl.strcasecmp(h, "false") == 0 || sdl.strcasecmp(h, "software") == 0);
}

static std::string no_surface(const std::string &driver) {
    std::string what = "no window surface on SDL's " + driver + " driver";
    const char *e = sdl.GetError();
    if (e && *e) return what + ": " + e;
    if (!emulation_ruled_out()) return what + " (SDL gave no reason)";
    return what +
           ", and SDL_FRAMEBUFFER_ACCELERATION=" + sdl.GetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION) +
           " rules out SDL's own";
}

static bool make_window(std::string &why) {
    int k = start_scale();
    window = sdl.CreateWindow("Tessaglyph", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, W * k,
                              H * k, SDL_WINDOW_RESIZABLE | SDL_WINDOW_HIDDEN);
    if (!window)
        why = failed(std::string("SDL cannot make a window on its ") + sdl.GetCurrentVideoDriver() +
                     " driver");
    return window;
}

// The window and its surface: the driver's unaccelerated one where it has it, the fastest
// path. Where it has none (SDL 2.26's Wayland driver), SDL's own window framebuffer.
// SDL settles which once per start of its video, so that fallback starts video again on
// the same driver, with SDL's framebuffer allowed.
static bool window_with_surface(std::string &why) {
    if (!make_window(why)) return false;
    sdl.ClearError();
    if (sdl.GetWindowSurface(window)) return true;
    std::string driver = sdl.GetCurrentVideoDriver();
    bool tried_own_only = emulation_ruled_out();
    sdl.SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "1");
    if (!tried_own_only || emulation_ruled_out()) {
        why = no_surface(driver);
        return false;
    }
    sdl.DestroyWindow(window);
    window = nullptr;
    sdl.QuitSubSystem(SDL_INIT_VIDEO);
    sdl.SetHint(SDL_HINT_VIDEODRIVER, driver.c_str());
    if (sdl.InitSubSystem(SDL_INIT_VIDEO) != 0) {
        why = failed("SDL cannot start its " + driver + " driver again");
        return false;
    }
    if (!make_window(why)) return false;
    sdl.ClearError();
    if (sdl.GetWindowSurface(window)) return true;
    why = no_surface(driver);
    return false;
}

static void set_icon() {
    SDL_Surface *icon =
        sdl.CreateRGBSurfaceWithFormatFrom(const_cast<uint32_t *>(host_icon), ICON_SIZE, ICON_SIZE,
                                           32, ICON_SIZE * 4, SDL_PIXELFORMAT_ARGB8888);
    if (!icon) return;
    sdl.SetWindowIcon(window, icon);
    sdl.FreeSurface(icon);
}

static bool destroys_the_window(const SDL_Event &e) {
    if (e.type != SDL_SYSWMEVENT || !e.syswm.msg || e.syswm.msg->subsystem != SDL_SYSWM_X11)
        return false;
    const XEvent &x = e.syswm.msg->msg.x11.event;
    return x.type == DestroyNotify && x_window && x.xdestroywindow.window == x_window;
}

/* X events come as SDL events too, one for each: only the window's destruction is kept, and
   no key's release.
   Past SDL_QUEUE_MOST, events wait in held, so that SDL's queue never drops one. */
static int keep_event(void *, SDL_Event *e) {
    if (e->type == SDL_POLLSENTINEL) return 1; /* SDL's own mark, never held */
    if (e->type == SDL_KEYUP) return 0;        /* no read comes of it */
    bool destruction = e->type == SDL_SYSWMEVENT && destroys_the_window(*e);
    if (e->type == SDL_SYSWMEVENT && !destruction) return 0;
    if (held.empty() && in_sdl < SDL_QUEUE_MOST) {
        in_sdl++;
        return 1;
    }
    if (destruction) {
        /* its X message lives only while the filter runs: a mark of ours stands in order */
        SDL_Event mark{};
        mark.type = SDL_USEREVENT;
        held.push_back(mark);
    } else {
        held.push_back(*e);
    }
    return 0;
}

/* the next event, from SDL's queue, then ours, waiting for one if wait; false if none */
static bool next_event(SDL_Event &e, bool wait) {
    if (sdl.PollEvent(&e)) {
        if (in_sdl > 0) in_sdl--;
        return true;
    }
    in_sdl = 0; /* SDL's queue is empty */
    if (!held.empty()) {
        e = held.front();
        held.pop_front();
        return true;
    }
    if (!wait) return false;
    if (!sdl.WaitEvent(&e)) display_ended(failed("lost the window"));
    if (in_sdl > 0) in_sdl--;
    return true;
}

// On X, WM_CLASS as the desktop entry names it; SDL would give the program's file name
// for both parts. Set before the window is mapped, when window managers read it.
static void set_x11_class() {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!sdl.GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return;
    char name[] = "tessaglyph", cls[] = "Tessaglyph";
    XClassHint hint = {name, cls};
    XSetClassHint(info.info.x11.display, info.info.x11.window, &hint);
    x_window = info.info.x11.window;
    sdl.EventState(SDL_SYSWMEVENT, SDL_ENABLE); /* for the window destroyed by another client */
}

static bool sdl_open(std::string &why) {
    if (window) return true;
    if (!load_sdl(why)) {
        /* with no display at all, that is said first */
        if (!env("SDL_VIDEODRIVER") && !env("DISPLAY") && !env("WAYLAND_DISPLAY"))
            why = no_display() + ", and " + why;
        return false;
    }
    sdl.SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    sdl.SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    sdl.SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    setenv("SDL_VIDEO_WAYLAND_WMCLASS", "Tessaglyph", 0); /* the Wayland app id SDL gives */
    const char *chosen = env("SDL_VIDEODRIVER");
    std::string drivers = chosen ? "" : display_drivers();
    if (!chosen && drivers.empty()) return open_failed(why, no_display());
    if (!chosen) sdl.SetHint(SDL_HINT_VIDEODRIVER, drivers.c_str());
    drop_late_wakeup_errors();
    if (std::strstr(chosen ? chosen : drivers.c_str(), "wayland")) keep_wayland_messages();
    signals_room(true);
    if (sdl.Init(SDL_INIT_VIDEO) != 0)
        return open_failed(
            why, with_wayland_said(chosen ? failed(std::string("SDL cannot start ") + chosen)
                                          : no_display()));
    std::string driver = sdl.GetCurrentVideoDriver();
    if (shows_nothing(driver))
        return open_failed(why,
                           chosen ? "SDL's " + driver + " driver shows no window" : no_display());
    if (!window_with_surface(why)) {
        shut_sdl();
        return false;
    }
    /* the pointer, only for a run that wants it */
    for (uint32_t type : {SDL_MOUSEMOTION, SDL_MOUSEBUTTONDOWN, SDL_MOUSEBUTTONUP})
        sdl.EventState(type, host_pointer_wanted ? SDL_ENABLE : SDL_IGNORE);
    /* no mark at the end of each poll: PollEvent returns nothing only when SDL's queue is
       empty, which is when held comes next */
    sdl.EventState(SDL_POLLSENTINEL, SDL_IGNORE);
    set_icon();
    held.clear(), in_sdl = 0;
    sdl.SetEventFilter(keep_event, nullptr);
    set_x11_class();
    sdl.ShowWindow(window);
    min_size_set = false;
    sdl.StartTextInput();
    nreads = next_read = 0;
    last_keydown = {};
    stale = true;
    return true;
}

static void sdl_close() {
    if (!window) return;
    shut_sdl();
}

// SDL quits without a close of the window only when its display went away (the Wayland
// compositor gone); a close comes first as a window event.
[[noreturn]] static void quit_without_close() {
    std::string driver = sdl.GetCurrentVideoDriver();
    const char *wl = env("WAYLAND_DISPLAY");
    display_ended(driver == "wayland"
                      ? std::string("lost the Wayland display ") + (wl ? wl : "wayland-0")
                      : "lost the display: SDL's " + driver + " driver quit");
}

// Acts on an event that is not a key: close, signal, or the window needing a redraw.
static void window_event(const SDL_Event &e) {
    if (e.type == SDL_QUIT) quit_without_close();
    if (destroys_the_window(e) || e.type == SDL_USEREVENT)
        display_ended("another X client destroyed the window");
    if (e.type != SDL_WINDOWEVENT) return;
    switch (e.window.event) {
    case SDL_WINDOWEVENT_CLOSE:
        host_exit(0);
    case SDL_WINDOWEVENT_EXPOSED:
    case SDL_WINDOWEVENT_SIZE_CHANGED:
    case SDL_WINDOWEVENT_RESIZED:
        redraw();
    }
}

// A button pressed or let go, or a move with one held: one read at the screen pixel under it.
static int pointer_read(const SDL_Event &e) {
    host_pointer_event p = {};
    int wx, wy;
    if (e.type == SDL_MOUSEMOTION) {
        uint32_t m = e.motion.state;
        p.kind = HOST_MOVE, wx = e.motion.x, wy = e.motion.y;
        p.button = m & SDL_BUTTON_LMASK   ? 1
                   : m & SDL_BUTTON_RMASK ? 3
                   : m & SDL_BUTTON_MMASK ? 2
                                          : 0;
    } else if (e.type == SDL_MOUSEBUTTONDOWN || e.type == SDL_MOUSEBUTTONUP) {
        p.kind = e.type == SDL_MOUSEBUTTONDOWN ? HOST_PRESS : HOST_RELEASE;
        p.button = e.button.button, wx = e.button.x, wy = e.button.y;
    } else {
        return 0;
    }
    if (p.button < 1 || p.button > 3 || !shown_w) return 0;
    screen_of_window(wx, wy, shown_w, shown_h, scale_for(shown_w, shown_h), &p.x, &p.y);
    host_pointer_set(p);
    reads[0] = HOST_POINTER;
    return 1;
}

// Acts on one event; a key's reads wait in reads.
static void take(const SDL_Event &e) {
    if (signals_pending()) signals_exit();
    window_event(e);
    nreads = host_translate(e, last_keydown, reads);
    if (!nreads && host_pointer_wanted) nreads = pointer_read(e);
    next_read = 0;
}

// Takes the events already there until one gives a key: with a backlog the screen is
// presented only once it is read, as in the X11 room.
static bool sdl_key_ready() {
    SDL_Event e;
    while (next_read >= nreads) {
        if (!next_event(e, false)) return false;
        take(e);
    }
    return true;
}

static int sdl_getch() {
    while (next_read >= nreads) {
        SDL_Event e;
        next_event(e, true);
        take(e);
    }
    return reads[next_read++];
}

const host_room sdl_room = {"sdl", sdl_open, sdl_close, sdl_present, sdl_key_ready, sdl_getch};
