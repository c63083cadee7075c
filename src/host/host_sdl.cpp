// The SDL host: the program's window, its keys as getch codes, and the text console.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "host/console.h"
#include "host/host.h"
#include "host/room.h"
#include "host/sdl_keys.h"

// Xlib after SDL: only its types and error codes are used, through the library SDL loads.
#include <X11/Xlib.h>
#include <X11/Xproto.h>

constexpr int W = 640, H = 480;
constexpr int MAX_SCALE = 16;
constexpr int DECOR_W = 16, DECOR_H = 48; /* room for a window manager's frame and title bar */
constexpr int EXT = 0x100;                /* reads 0, then the low byte */
constexpr int KEYPAD = 0x200;             /* navigation only with Num Lock off, else text */

/* keys that give reads from their key-down; every other key gives its text */
static const struct {
    SDL_Keycode sym;
    int code;
} keys[] = {
    {SDLK_RETURN, 13},
    {SDLK_KP_ENTER, 13},
    {SDLK_BACKSPACE, 8},
    {SDLK_TAB, 9},
    {SDLK_ESCAPE, 27},
    {SDLK_UP, EXT | 72},
    {SDLK_DOWN, EXT | 80},
    {SDLK_LEFT, EXT | 75},
    {SDLK_RIGHT, EXT | 77},
    {SDLK_HOME, EXT | 71},
    {SDLK_END, EXT | 79},
    {SDLK_PAGEUP, EXT | 73},
    {SDLK_PAGEDOWN, EXT | 81},
    {SDLK_INSERT, EXT | 82},
    {SDLK_DELETE, EXT | 83},
    {SDLK_F1, EXT | 59},
    {SDLK_F2, EXT | 60},
    {SDLK_F3, EXT | 61},
    {SDLK_F4, EXT | 62},
    {SDLK_F5, EXT | 63},
    {SDLK_F6, EXT | 64},
    {SDLK_F7, EXT | 65},
    {SDLK_F8, EXT | 66},
    {SDLK_F9, EXT | 67},
    {SDLK_F10, EXT | 68},
    {SDLK_F11, EXT | 133},
    {SDLK_F12, EXT | 134},
    {SDLK_KP_8, KEYPAD | EXT | 72},
    {SDLK_KP_2, KEYPAD | EXT | 80},
    {SDLK_KP_4, KEYPAD | EXT | 75},
    {SDLK_KP_6, KEYPAD | EXT | 77},
    {SDLK_KP_7, KEYPAD | EXT | 71},
    {SDLK_KP_1, KEYPAD | EXT | 79},
    {SDLK_KP_9, KEYPAD | EXT | 73},
    {SDLK_KP_3, KEYPAD | EXT | 81},
    {SDLK_KP_0, KEYPAD | EXT | 82},
    {SDLK_KP_PERIOD, KEYPAD | EXT | 83},
};

/* PC scan codes of the letter keys a to z, which Alt+letter gives */
static const uint8_t letter_scan[26] = {30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,
                                        49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44};

static SDL_Window *window;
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

static int put_reads(int code, int out[]) {
    if (!(code & EXT)) {
        out[0] = code;
        return 1;
    }
    out[0] = 0;
    out[1] = code & 0xFF;
    return 2;
}

static bool numlock_on(Uint16 mod) {
    return bool(mod & KMOD_NUM) != bool(mod & KMOD_SHIFT); /* Shift inverts it, as on a PC */
}

/* the letter a key stands for, by symbol, else by position (non-Latin layouts); 0 if none */
static int letter_of(SDL_Keycode sym, SDL_Scancode sc) {
    if (sym >= 'a' && sym <= 'z') return int(sym);
    if (sc >= SDL_SCANCODE_A && sc <= SDL_SCANCODE_Z) return 'a' + (sc - SDL_SCANCODE_A);
    return 0;
}

/* Right Alt alone may be AltGr: its text, not its key-down, decides */
static bool maybe_altgr(Uint16 mod) {
    return (mod & KMOD_RALT) && !(mod & (KMOD_LALT | KMOD_CTRL));
}

static int alt_reads(const host_keydown &k, int out[]) {
    int letter = letter_of(k.sym, k.scancode);
    if (!letter) return 0;
    if (k.mod & KMOD_ALT) return put_reads(EXT | letter_scan[letter - 'a'], out);
    return put_reads(letter - 'a' + 1, out);
}

static int keydown_reads(const SDL_Keysym &ks, host_keydown &last, int out[]) {
    last = {ks.sym, ks.scancode, ks.mod};
    for (const auto &key : keys) {
        if (key.sym != ks.sym) continue;
        if ((key.code & KEYPAD) && numlock_on(ks.mod)) return 0;
        return put_reads(key.code, out);
    }
    if (!(ks.mod & (KMOD_ALT | KMOD_CTRL)) || maybe_altgr(ks.mod)) return 0;
    return alt_reads(last, out);
}

/* next code point of UTF-8 text, -1 for a malformed byte; p moves past it */
static long next_utf8(const unsigned char *&p) {
    unsigned c = *p++;
    int more = c < 0x80             ? 0
               : (c & 0xE0) == 0xC0 ? 1
               : (c & 0xF0) == 0xE0 ? 2
               : (c & 0xF8) == 0xF0 ? 3
                                    : -1;
    if (more < 0) return -1;
    long cp = more ? c & (0x3F >> more) : c;
    for (; more; more--, p++) {
        if ((*p & 0xC0) != 0x80) return -1;
        cp = cp << 6 | (*p & 0x3F);
    }
    return cp;
}

/* characters give their Latin-1 code; control codes come from key-downs, wider ones are dropped */
static int text_reads(const char *text, const host_keydown &last, int out[]) {
    if (!*text || (last.mod & (KMOD_LALT | KMOD_CTRL))) return 0;
    const unsigned char *p = reinterpret_cast<const unsigned char *>(text);
    /* Right Alt typing the key's own character is plain Alt; anything else is AltGr's */
    long first = next_utf8(p);
    if (maybe_altgr(last.mod) && !*p && (first == last.sym || SDL_tolower(int(first)) == last.sym))
        return alt_reads(last, out);
    p = reinterpret_cast<const unsigned char *>(text);
    int n = 0;
    while (*p) {
        long cp = next_utf8(p);
        if (cp >= 32 && cp != 127 && cp < 256 && n < HOST_MAX_READS) out[n++] = int(cp);
    }
    return n;
}

int host_translate(const SDL_Event &e, host_keydown &last, int out[HOST_MAX_READS]) {
    if (e.type == SDL_KEYDOWN) return keydown_reads(e.key.keysym, last, out);
    if (e.type == SDL_TEXTINPUT) return text_reads(e.text.text, last, out);
    return 0;
}

static int scale_for(int w, int h) {
    int s = w / W < h / H ? w / W : h / H;
    return s < 1 ? 1 : s > MAX_SCALE ? MAX_SCALE : s;
}

/* n window pixels of screen row sy from window column x, each source pixel k wide, converted */
static void scaled_row(uint32_t *out, int sy, int x, int k, int n) {
    const uint8_t *src = &screen_shown[sy][x / k];
    if (k == 1) {
        for (int i = 0; i < n; i++) out[i] = lut[src[i]];
        return;
    }
    for (int i = 0, rep = x % k; i < n; rep = 0) {
        uint32_t v = lut[*src++];
        for (int m = SDL_min(k - rep, n - i); m > 0; m--) out[i++] = v;
    }
}

/* converts straight into an XRGB8888 surface, through row into any other */
static void put_row(SDL_Surface *s, uint8_t *dst, int sy, int x, int k, int n) {
    if (s->format->format == SDL_PIXELFORMAT_XRGB8888) {
        scaled_row(reinterpret_cast<uint32_t *>(dst), sy, x, k, n);
        return;
    }
    scaled_row(row, sy, x, k, n);
    SDL_ConvertPixels(n, 1, SDL_PIXELFORMAT_XRGB8888, row, n * 4, s->format->format, dst, s->pitch);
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
    SDL_Surface *s = SDL_GetWindowSurface(window);
    if (!s) return;
    SDL_Rect done;
    int k = scale_for(s->w, s->h);
    if (SDL_MUSTLOCK(s)) SDL_LockSurface(s);
    if (!screen_shown || s->w != W * k || s->h != H * k)
        SDL_FillRect(s, nullptr, SDL_MapRGB(s->format, 0, 0, 0));
    if (screen_shown) draw_rect(s, {0, 0, W - 1, H - 1}, &done);
    if (SDL_MUSTLOCK(s)) SDL_UnlockSurface(s);
    SDL_UpdateWindowSurface(window);
    shown = s, shown_w = s->w, shown_h = s->h;
    stale = false;
    /* given once the first frame is up: it waits on the X server, the first frame need not */
    if (!min_size_set) SDL_SetWindowMinimumSize(window, W, H);
    min_size_set = true;
}

static uint8_t level8(uint8_t v) {
    v &= 63;
    return uint8_t(v << 2 | v >> 4);
}

static void sdl_present(const uint8_t (*screen)[640], const uint8_t (*palette)[3],
                        const host_rect *rects, int nrects) {
    if (!window) return;
    screen_shown = screen; /* the editor draws into it only between presents */
    for (int i = 0; i < 256; i++)
        lut[i] = uint32_t(level8(palette[i][0])) << 16 | level8(palette[i][1]) << 8 |
                 level8(palette[i][2]);
    if (nrects <= 0) {
        if (stale) redraw();
        return;
    }
    SDL_Surface *s = SDL_GetWindowSurface(window);
    if (!s) return;
    if (stale || s != shown || s->w != shown_w || s->h != shown_h) {
        redraw();
        return;
    }
    SDL_Rect done[32];
    int ndone = 0;
    if (SDL_MUSTLOCK(s)) SDL_LockSurface(s);
    for (int i = 0; i < nrects; i++) {
        host_rect r = rects[i];
        r.l = SDL_max(r.l, 0), r.t = SDL_max(r.t, 0);
        r.r = SDL_min(r.r, W - 1), r.b = SDL_min(r.b, H - 1);
        if (r.l > r.r || r.t > r.b || !draw_rect(s, r, &done[ndone])) continue;
        if (++ndone < 32) continue;
        SDL_UpdateWindowSurfaceRects(window, done, ndone);
        ndone = 0;
    }
    if (SDL_MUSTLOCK(s)) SDL_UnlockSurface(s);
    if (ndone) SDL_UpdateWindowSurfaceRects(window, done, ndone);
}

static void shut_sdl() {
    signals_room(false);
    if (window) SDL_DestroyWindow(window);
    window = nullptr;
    shown = nullptr;
    screen_shown = nullptr;
    SDL_Quit();
}

static bool open_failed(std::string &why, const std::string &reason) {
    why = reason.empty() ? "SDL gave no reason" : reason;
    shut_sdl();
    return false;
}

static bool chosen_driver() {
    const char *d = getenv("SDL_VIDEODRIVER");
    return d && *d;
}

// The drivers SDL may try when none is chosen: those that show a window. Wayland is
// left out without WAYLAND_DISPLAY, where its client library would print to stderr.
static std::string display_drivers() {
    std::string list;
    bool wayland = getenv("WAYLAND_DISPLAY") && *getenv("WAYLAND_DISPLAY");
    for (int i = 0; i < SDL_GetNumVideoDrivers(); i++) {
        std::string d = SDL_GetVideoDriver(i);
        if (d == "offscreen" || d == "dummy" || d == "evdev" || (d == "wayland" && !wayland))
            continue;
        list += (list.empty() ? "" : ",") + d;
    }
    return list;
}

// SDL 2.26 wakes its own event wait with a message to the window over a second X
// connection; one still on its way when the window closes comes back as BadWindow,
// which Xlib's default handler turns into exit status 1. That error alone is dropped.
// Set before SDL_Init, so SDL's own handler passes errors on to this one and puts it
// back when it shuts down.
static XErrorHandler x_default_handler;

static int x_error(Display *d, XErrorEvent *e) {
    if (e->error_code == BadWindow && e->request_code == X_SendEvent) return 0;
    return x_default_handler ? x_default_handler(d, e) : 0;
}

static void drop_late_wakeup_errors() {
    static void *x11 = SDL_LoadObject("libX11.so.6"); /* the library SDL loads; kept loaded */
    if (!x11 || x_default_handler) return;
    auto set = reinterpret_cast<XErrorHandler (*)(XErrorHandler)>(
        SDL_LoadFunction(x11, "XSetErrorHandler"));
    if (set) x_default_handler = set(x_error);
}

static std::string no_display() {
    const char *d = getenv("DISPLAY");
    return d && *d ? std::string("no display at ") + d : "no display (DISPLAY is not set)";
}

static int start_scale() {
    SDL_Rect ub;
    if (SDL_GetDisplayUsableBounds(0, &ub) != 0) return 1;
    return scale_for(ub.w - DECOR_W, ub.h - DECOR_H);
}

static bool sdl_open(std::string &why) {
    if (window) return true;
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    bool chosen = chosen_driver();
    std::string drivers = chosen ? "" : display_drivers();
    if (!chosen && drivers.empty()) return open_failed(why, no_display());
    if (!chosen) SDL_SetHint(SDL_HINT_VIDEODRIVER, drivers.c_str());
    drop_late_wakeup_errors();
    signals_room(true);
    if (SDL_Init(SDL_INIT_VIDEO) != 0)
        return open_failed(why, chosen ? SDL_GetError() : no_display());
    std::string driver = SDL_GetCurrentVideoDriver();
    if (!chosen && (driver == "offscreen" || driver == "dummy"))
        return open_failed(why, no_display());
    SDL_EventState(SDL_MOUSEMOTION,
                   SDL_IGNORE); /* the pointer has no use here; don't wake for it */
    int k = start_scale();
    window = SDL_CreateWindow("Tessaglyph", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, W * k,
                              H * k, SDL_WINDOW_RESIZABLE);
    if (!window) return open_failed(why, SDL_GetError());
    min_size_set = false;
    if (!SDL_GetWindowSurface(window)) return open_failed(why, SDL_GetError());
    SDL_StartTextInput();
    nreads = next_read = 0;
    last_keydown = {};
    stale = true;
    return true;
}

static void sdl_close() {
    if (!window) return;
    shut_sdl();
}

[[noreturn]] static void lost(const char *what) {
    std::fprintf(stderr, "tessaglyph: %s: %s\n", what, SDL_GetError());
    host_exit(1);
}

// Acts on an event that is not a key: close, signal, or the window needing a redraw.
static void window_event(const SDL_Event &e) {
    if (e.type == SDL_QUIT) host_exit(0);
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

static bool sdl_key_ready() {
    return next_read < nreads;
}

static int sdl_getch() {
    if (next_read < nreads) return reads[next_read++];
    for (;;) {
        SDL_Event e;
        if (!SDL_WaitEvent(&e)) lost("lost the window");
        if (signals_pending()) signals_exit();
        window_event(e);
        nreads = host_translate(e, last_keydown, reads);
        if (nreads > 0) {
            next_read = 1;
            return reads[0];
        }
    }
}

const host_room sdl_room = {"sdl", sdl_open, sdl_close, sdl_present, sdl_key_ready, sdl_getch};
