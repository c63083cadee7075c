// A raw wl_shm + xdg-shell program to measure the editor against, the least a client of its
// kind does: libwayland-client linked, the keyboard map compiled with xkbcommon, the window
// in the size the compositor configures, a 640 x 480 indexed frame at the largest scale that
// fits, converted through a palette into one of two shared-memory buffers (a buffer the
// compositor holds is not written), and per key the changed cells converted and damaged.
// Keys 2, 4, 6 and 8 move a marked cell over a 16 x 16 grid, as the editor's cursor moves
// over a 16 x 16 glyph (not past an edge); q ends the run.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <sys/mman.h>
#include <unistd.h>

#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include "baseline_frame.h"
#include "xdg-shell-client-protocol.h"

// Runs from event callbacks once main has bound the globals and drawn the frame: the first
// configure fixes the size, makes both buffers and presents the whole frame, and each accepted key
// then flips two cells in the indexed frame and presents the rectangle around them. Presenting
// turns palette indices into 32-bit pixels in a buffer not marked busy, commits it and marks it
// busy until the compositor's release. Size, scale and margins are computed once, so nothing may
// convert or present before that first configure.
constexpr int GRID = 16;

static wl_display *dpy;
static wl_compositor *compositor;
static wl_shm *shm;
static xdg_wm_base *wm_base;
static wl_seat *seat;
static wl_surface *surface;
static xkb_context *xkb;
static xkb_state *kstate;
// The compositor's wished size, the buffer size in pixels, the whole-number scale, and the margins
// that centre the scaled frame in the buffer.
static int conf_w, conf_h, bw, bh, scale, ox, oy;
static bool configured, done;
static struct {
    wl_buffer *wb;
    uint32_t *px;
    bool busy;
} buffers[2];
static area last;  /* changed at the last commit: the other buffer lacks it */
static int cx, cy; /* the marked cell */

// Cells are 3 x 3 with a gap of one pixel, hence the step of 4: cell (2, 1) starts at 131 + 8 =
// 139, 1 + 4 = 5.
static area cell(int x, int y) {
    return {131 + 4 * x, 1 + 4 * y, 3, 3};
}

static void convert(uint32_t *px, const area &a) {
    int k = scale;
    for (int y = a.y; y < a.y + a.h; y++) {
        // Rows are bw pixels apart, not W * k. With a 1920 x 1080 buffer, scale 2 and margins 320
        // and 60, frame pixel (131, 1) lands at column 320 + 262 = 582, row 60 + 2 = 62.
        uint32_t *first = px + size_t(oy + y * k) * bw + ox + a.x * k, *out = first;
        for (int x = a.x; x < a.x + a.w; x++)
            for (int i = 0; i < k; i++) *out++ = palette[pixels[y][x]];
        // The first output row is built pixel by pixel; the k - 1 rows below it are copies.
        for (int i = 1; i < k; i++) std::memcpy(first + size_t(i) * bw, first, size_t(a.w) * k * 4);
    }
}

static void release(void *, wl_buffer *b) {
    for (auto &x : buffers)
        if (x.wb == b) x.busy = false;
}
static const wl_buffer_listener buffer_listener = {release};

static void make_buffers() {
    // A configured width or height of 0 leaves the choice to the client, so the frame's own size
    // is taken.
    bw = conf_w > 0 ? conf_w : W, bh = conf_h > 0 ? conf_h : H;
    // The tighter side decides: 1920 x 1080 gives min(3, 2) = 2.
    scale = std::min(bw / W, bh / H);
    scale = scale < 1 ? 1 : scale;
    ox = (bw - W * scale) / 2, oy = (bh - H * scale) / 2;
    size_t one = size_t(bw) * bh * 4;
    int fd = memfd_create("baseline", MFD_CLOEXEC);
    // The grown file reads as zeros, so the margins, which convert does not write, stay black.
    if (fd < 0 || ftruncate(fd, off_t(one * 2)) != 0) return;
    auto *mem =
        static_cast<uint8_t *>(mmap(nullptr, one * 2, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0));
    wl_shm_pool *pool = wl_shm_create_pool(shm, fd, int32_t(one * 2));
    for (int i = 0; i < 2; i++) {
        // Both buffers share one pool, the second starting one whole image further on. XRGB8888
        // matches the palette's layout, red in bits 16 to 23.
        buffers[i].wb = wl_shm_pool_create_buffer(pool, int32_t(one * i), bw, bh, bw * 4,
                                                  WL_SHM_FORMAT_XRGB8888);
        wl_buffer_add_listener(buffers[i].wb, &buffer_listener, nullptr);
        buffers[i].px = reinterpret_cast<uint32_t *>(mem + one * i);
    }
    // The buffers keep the pool's memory alive and the mapping outlives the descriptor, so both
    // handles can go.
    wl_shm_pool_destroy(pool);
    close(fd);
}

// Converts what changed into a free buffer (what the other one showed last, and a), damages
// a and commits; waits for a release when both are held.
static void present(const area &a, bool whole) {
    // Dispatching here runs the other handlers too, so a further key may be handled before this
    // call goes on.
    while (buffers[0].busy && buffers[1].busy)
        if (wl_display_dispatch(dpy) < 0) return;
    auto &b = buffers[0].busy ? buffers[1] : buffers[0];
    if (whole) {
        convert(b.px, {0, 0, W, H});
    } else {
        convert(b.px, last);
        convert(b.px, a);
    }
    wl_surface_attach(surface, b.wb, 0, 0);
    // Damage is in buffer pixels, so margins and scale are applied. Only a is named: the other
    // area converted is already on screen from the commit before.
    wl_surface_damage_buffer(surface, ox + a.x * scale, oy + a.y * scale, a.w * scale, a.h * scale);
    wl_surface_commit(surface);
    b.busy = true;
    last = a;
}

static void move(int dx, int dy) {
    int nx = cx + dx, ny = cy + dy;
    if (nx < 0 || nx >= GRID || ny < 0 || ny >= GRID) return;
    area from = cell(cx, cy), to = cell(nx, ny);
    // The mark is an XOR, so one toggle takes it off the old cell and another puts it on the new
    // one.
    toggle(from), toggle(to);
    // Stored before presenting, because a key handled during the wait there must start from the
    // new cell.
    cx = nx, cy = ny;
    int x0 = std::min(from.x, to.x), y0 = std::min(from.y, to.y);
    // The smallest rectangle holding both cells: from (0, 0) to (1, 0) it is 135 + 3 - 131 = 7
    // wide and 3 high.
    present({x0, y0, std::max(from.x, to.x) + 3 - x0, std::max(from.y, to.y) + 3 - y0}, false);
}

static void kb_keymap(void *, wl_keyboard *, uint32_t, int32_t fd, uint32_t size) {
    char *m = static_cast<char *>(mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0));
    close(fd);
    if (m == MAP_FAILED) return;
    xkb_keymap *map =
        xkb_keymap_new_from_string(xkb, m, XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS);
    munmap(m, size);
    // The state holds its own reference to the keymap.
    if (map) kstate = xkb_state_new(map), xkb_keymap_unref(map);
}
static void kb_enter(void *, wl_keyboard *, uint32_t, wl_surface *, wl_array *) {}
static void kb_leave(void *, wl_keyboard *, uint32_t, wl_surface *) {}
static void kb_key(void *, wl_keyboard *, uint32_t, uint32_t, uint32_t key, uint32_t state) {
    if (state != WL_KEYBOARD_KEY_STATE_PRESSED || !kstate) return;
    // The protocol sends evdev key codes; xkb codes are 8 higher.
    switch (xkb_state_key_get_utf32(kstate, key + 8)) {
    case 'q':
        done = true;
        break;
    case '2':
        move(0, 1);
        break;
    case '4':
        move(-1, 0);
        break;
    case '6':
        move(1, 0);
        break;
    case '8':
        move(0, -1);
        break;
    }
}
static void kb_modifiers(void *, wl_keyboard *, uint32_t, uint32_t d, uint32_t l, uint32_t k,
                         uint32_t g) {
    if (kstate) xkb_state_update_mask(kstate, d, l, k, 0, 0, g);
}
// Repeating a held key is left to the client and not done here, so holding one moves the mark
// once.
static void kb_repeat(void *, wl_keyboard *, int32_t, int32_t) {}
static const wl_keyboard_listener keyboard_listener = {kb_keymap, kb_enter,     kb_leave,
                                                       kb_key,    kb_modifiers, kb_repeat};

static void seat_caps(void *, wl_seat *s, uint32_t caps) {
    // Capabilities can be announced again; the static keeps it to one keyboard and one listener.
    static wl_keyboard *kb;
    if ((caps & WL_SEAT_CAPABILITY_KEYBOARD) && !kb) {
        kb = wl_seat_get_keyboard(s);
        wl_keyboard_add_listener(kb, &keyboard_listener, nullptr);
    }
}
static void seat_name(void *, wl_seat *, const char *) {}
static const wl_seat_listener seat_listener = {seat_caps, seat_name};

static void ping(void *, xdg_wm_base *b, uint32_t serial) {
    // An unanswered ping lets the compositor treat the window as hung.
    xdg_wm_base_pong(b, serial);
}
static const xdg_wm_base_listener wm_base_listener = {ping};

static void global(void *, wl_registry *r, uint32_t name, const char *iface, uint32_t) {
    if (!std::strcmp(iface, "wl_compositor"))
        compositor =
            static_cast<wl_compositor *>(wl_registry_bind(r, name, &wl_compositor_interface, 4));
    else if (!std::strcmp(iface, "wl_shm"))
        shm = static_cast<wl_shm *>(wl_registry_bind(r, name, &wl_shm_interface, 1));
    else if (!std::strcmp(iface, "xdg_wm_base")) {
        wm_base = static_cast<xdg_wm_base *>(wl_registry_bind(r, name, &xdg_wm_base_interface, 1));
        xdg_wm_base_add_listener(wm_base, &wm_base_listener, nullptr);
    } else if (!std::strcmp(iface, "wl_seat")) {
        seat = static_cast<wl_seat *>(wl_registry_bind(r, name, &wl_seat_interface, 4));
        wl_seat_add_listener(seat, &seat_listener, nullptr);
    }
}
static void global_remove(void *, wl_registry *, uint32_t) {}
static const wl_registry_listener registry_listener = {global, global_remove};

static void toplevel_configure(void *, xdg_toplevel *, int32_t w, int32_t h, wl_array *) {
    // Only noted here; the xdg_surface configure that follows completes the change and acts on it.
    conf_w = w, conf_h = h;
}
static void toplevel_close(void *, xdg_toplevel *) {
    done = true;
}
static void toplevel_bounds(void *, xdg_toplevel *, int32_t, int32_t) {}
static void toplevel_caps(void *, xdg_toplevel *, wl_array *) {}
static const xdg_toplevel_listener toplevel_listener = {toplevel_configure, toplevel_close,
                                                        toplevel_bounds, toplevel_caps};

static void xsurface_configure(void *, xdg_surface *xs, uint32_t serial) {
    // The acknowledgement must come before the commit that answers it. Later configures are
    // acknowledged too, but the buffers keep their first size.
    xdg_surface_ack_configure(xs, serial);
    if (configured) return;
    configured = true;
    make_buffers();
    present({0, 0, W, H}, true);
}
static const xdg_surface_listener xsurface_listener = {xsurface_configure};

int main() {
    dpy = wl_display_connect(nullptr);
    if (!dpy) {
        std::fprintf(stderr, "baseline_wayland: no Wayland display\n");
        return 1;
    }
    xkb = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    wl_registry_add_listener(wl_display_get_registry(dpy), &registry_listener, nullptr);
    // Waits until the registry's globals have been announced, so the check below sees them.
    wl_display_roundtrip(dpy);
    if (!compositor || !shm || !wm_base) {
        std::fprintf(stderr, "baseline_wayland: no wl_compositor, wl_shm or xdg_wm_base\n");
        return 1;
    }
    draw_frame();
    // Marks the starting cell, which the first move's toggle then clears.
    toggle(cell(0, 0));
    surface = wl_compositor_create_surface(compositor);
    xdg_surface *xs = xdg_wm_base_get_xdg_surface(wm_base, surface);
    xdg_surface_add_listener(xs, &xsurface_listener, nullptr);
    xdg_toplevel *top = xdg_surface_get_toplevel(xs);
    xdg_toplevel_add_listener(top, &toplevel_listener, nullptr);
    xdg_toplevel_set_title(top, "Baseline Wayland");
    // A commit without a buffer asks for the first configure; attaching one earlier would be a
    // protocol error.
    wl_surface_commit(surface);
    while (!done && wl_display_dispatch(dpy) >= 0) {
    }
    wl_display_disconnect(dpy);
    return 0;
}
