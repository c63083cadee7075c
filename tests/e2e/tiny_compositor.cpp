// A compositor of the least kind, for what weston's kiosk shell cannot show or do: it never
// releases a buffer, so the client may commit each of its buffers once and must then wait;
// it counts the damage of each commit; and it asks the window to close. One output, wl_shm,
// xdg-shell, xdg-decoration and a seat with a keyboard (the default xkb keymap, no repeat).
// It writes what the client did, a line each, to standard output: "ready", then "title T",
// "app_id A", "decoration mode M", "buffer WxH scale S damage D" for each buffer committed
// (D: the damaged area in buffer pixels), "held buffer attached" if the client attaches a
// buffer it holds, and "client gone" at the end. After the first buffer it types KEYS
// (characters of the keymap's first level, one every 300 ms; '>' and '!' do more, see
// next_key), then sends the close request.
//   tiny_compositor SOCKET WIDTH HEIGHT SCALE KEYS   (XDG_RUNTIME_DIR set)
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-server.h>
#include <xkbcommon/xkbcommon.h>

#include "xdg-decoration-server-protocol.h"
#include "xdg-shell-server-protocol.h"

namespace {

/* request opcodes, in each protocol's order of requests (the server headers give none) */
enum : uint32_t { TOPLEVEL_DESTROY = 0, TOPLEVEL_SET_TITLE = 2, TOPLEVEL_SET_APP_ID = 3 };
enum : uint32_t { XSURFACE_DESTROY = 0, XSURFACE_GET_TOPLEVEL = 1 };
enum : uint32_t { WM_BASE_DESTROY = 0, WM_BASE_GET_XDG_SURFACE = 2 };
enum : uint32_t { DECORATION_MANAGER_DESTROY = 0, DECORATION_MANAGER_GET = 1 };
enum : uint32_t { DECORATION_DESTROY = 0, DECORATION_SET_MODE = 1 };
enum : uint32_t { SURFACE_DESTROY = 0, SURFACE_ATTACH = 1, SURFACE_FRAME = 3, SURFACE_COMMIT = 6 };
enum : uint32_t { SURFACE_SET_BUFFER_SCALE = 8 };
enum : uint32_t { COMPOSITOR_CREATE_SURFACE = 0, COMPOSITOR_CREATE_REGION = 1 };
enum : uint32_t { SURFACE_DAMAGE = 2, SURFACE_DAMAGE_BUFFER = 9 };
enum : uint32_t { REGION_DESTROY = 0, OUTPUT_RELEASE = 0 };
enum : uint32_t { SEAT_GET_KEYBOARD = 1, SEAT_RELEASE = 3, KEYBOARD_RELEASE = 0 };

// The handlers get no user data (make passes null), so they share these globals. They describe one
// client with one object of each kind: a second toplevel or surface replaces the pointer to the
// first.
wl_display *display;
int out_w, out_h, out_scale;
bool client_gone;
wl_resource *toplevel, *xsurface, *surface, *keyboard;
std::set<wl_resource *> held; /* every buffer committed: none is released */
long long damaged;            /* area damaged since the last commit, in buffer pixels */
std::string keys;             /* to type, then the close request */
size_t typed;
xkb_keymap *keymap;
wl_event_source *timer;
// Both are one-way flags: configured keeps commit from repeating the first configure, closed keeps
// next_key from sending the close request twice.
bool configured, closed;
int buffer_scale = 1;
uint32_t serial = 1;

void say(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void say(const char *fmt, ...) {
    va_list a;
    va_start(a, fmt);
    std::vprintf(fmt, a);
    va_end(a);
    std::putchar('\n');
    // Standard output is block buffered when it is a pipe, so without the flush a reader would not
    // see a line such as "ready" until much later.
    std::fflush(stdout);
}

using dispatcher = int (*)(const void *, void *, uint32_t, const wl_message *, wl_argument *);

// With a dispatcher set, libwayland passes each request on the object to this one function as an
// opcode and an argument array, in place of a table of function pointers. The dispatchers here
// return 0 for opcodes they do not handle, so such requests are ignored.
wl_resource *make(wl_client *c, const wl_interface *iface, int version, uint32_t id, dispatcher d) {
    wl_resource *r = wl_resource_create(c, iface, version, id);
    wl_resource_set_dispatcher(r, d, nullptr, nullptr, nullptr);
    return r;
}

// On the server side an object argument points to the start of its wl_resource, so the cast is
// enough. A null object, as in an attach without a buffer, stays null.
wl_resource *res(const wl_argument &a) {
    return reinterpret_cast<wl_resource *>(a.o);
}

int toplevel_request(const void *, void *target, uint32_t op, const wl_message *, wl_argument *a) {
    auto *r = static_cast<wl_resource *>(target);
    // The global is cleared as the resource goes, so that commit and next_key, which test it, do
    // not send to a destroyed object. The comma keeps both steps under the one if.
    if (op == TOPLEVEL_DESTROY) toplevel = nullptr, wl_resource_destroy(r);
    if (op == TOPLEVEL_SET_TITLE) say("title %s", a[0].s);
    if (op == TOPLEVEL_SET_APP_ID) say("app_id %s", a[0].s);
    return 0;
}

int xsurface_request(const void *, void *target, uint32_t op, const wl_message *, wl_argument *a) {
    auto *r = static_cast<wl_resource *>(target);
    if (op == XSURFACE_DESTROY) xsurface = nullptr, wl_resource_destroy(r);
    // The client picks the id of a new object and sends it as a[0].n; the resource must be made
    // with exactly that id, and it takes its parent's version.
    if (op == XSURFACE_GET_TOPLEVEL)
        toplevel = make(wl_resource_get_client(r), &xdg_toplevel_interface,
                        wl_resource_get_version(r), a[0].n, toplevel_request);
    return 0;
}

int decoration_request(const void *, void *target, uint32_t op, const wl_message *,
                       wl_argument *a) {
    auto *r = static_cast<wl_resource *>(target);
    if (op == DECORATION_DESTROY) wl_resource_destroy(r);
    if (op == DECORATION_SET_MODE) {
        say("decoration mode %u", a[0].u);
        // Whatever mode the client asks for is granted by sending it straight back.
        zxdg_toplevel_decoration_v1_send_configure(r, a[0].u);
    }
    return 0;
}

int decoration_manager_request(const void *, void *target, uint32_t op, const wl_message *,
                               wl_argument *a) {
    auto *r = static_cast<wl_resource *>(target);
    if (op == DECORATION_MANAGER_DESTROY) wl_resource_destroy(r);
    if (op == DECORATION_MANAGER_GET)
        make(wl_resource_get_client(r), &zxdg_toplevel_decoration_v1_interface, 1, a[0].n,
             decoration_request);
    return 0;
}

int wm_base_request(const void *, void *target, uint32_t op, const wl_message *, wl_argument *a) {
    auto *r = static_cast<wl_resource *>(target);
    if (op == WM_BASE_DESTROY) wl_resource_destroy(r);
    if (op == WM_BASE_GET_XDG_SURFACE)
        xsurface = make(wl_resource_get_client(r), &xdg_surface_interface,
                        wl_resource_get_version(r), a[0].n, xsurface_request);
    return 0;
}

wl_resource *attached;
// Kept apart from the pointer because attaching null is a request too: has_attached with a null
// attached means the buffer was removed, while has_attached false means no attach since the last
// commit.
bool has_attached;

void commit() {
    if (toplevel && !configured) {
        configured = true;
        wl_array states;
        wl_array_init(&states);
        // xdg-shell wants a first commit without a buffer, answered by a configure, before the
        // client may attach one. Size 0 x 0 leaves the size to the client, and the xdg_surface
        // configure has to come last because it closes the group of events.
        xdg_toplevel_send_configure(toplevel, 0, 0, &states);
        wl_array_release(&states);
        xdg_surface_send_configure(xsurface, serial++);
    }
    // A commit with no new buffer, or with a null one, prints nothing and leaves damaged as it is,
    // so that area counts towards the next buffer's line.
    if (!has_attached) return;
    has_attached = false;
    if (!attached) return;
    // Tested before the insert below, which would otherwise make each buffer look held already.
    if (held.count(attached)) say("held buffer attached");
    held.insert(attached);
    if (wl_shm_buffer *b = wl_shm_buffer_get(attached))
        say("buffer %dx%d scale %d damage %lld", wl_shm_buffer_get_width(b),
            wl_shm_buffer_get_height(b), buffer_scale, damaged);
    damaged = 0;
    // Starts the typing 100 ms after the first buffer. While only one distinct buffer is held, a
    // further commit of it sets the timer again; from the second buffer on, next_key alone keeps
    // it going.
    if (held.size() == 1) wl_event_source_timer_update(timer, 100);
}

/* the keycode whose first level types c, 0 if none */
xkb_keycode_t key_of(char c) {
    for (xkb_keycode_t k = xkb_keymap_min_keycode(keymap); k <= xkb_keymap_max_keycode(keymap);
         k++) {
        const xkb_keysym_t *syms;
        // Looks at layout 0, level 0 only, and skips keys that give no symbol or several there. An
        // uppercase letter that needs Shift is therefore not found by way of its lowercase key.
        if (xkb_keymap_key_get_syms_by_level(keymap, k, 0, 0, &syms) == 1 &&
            xkb_keysym_to_utf32(syms[0]) == uint32_t(c))
            return k;
    }
    return 0;
}

// Types the next key, or asks the window to close once all are typed. '>' configures the
// window to 1000 x 800 instead, '!' refuses the client's surface with a protocol error.
int next_key(void *) {
    // The timer fires once per setting, so a branch that wants another turn must set it again.
    // With KEYS "a>b" and no restart from commit, a goes out 100 ms after the first buffer, the
    // configure at 400 ms, b at 700 ms and the close request at 1000 ms.
    if (typed < keys.size() && keys[typed] == '>' && toplevel) {
        typed++;
        wl_array states;
        wl_array_init(&states);
        xdg_toplevel_send_configure(toplevel, 1000, 800, &states);
        wl_array_release(&states);
        xdg_surface_send_configure(xsurface, serial++);
        wl_event_source_timer_update(timer, 300);
    } else if (typed < keys.size() && keys[typed] == '!' && surface) {
        typed++;
        // The timer is not set again: a protocol error ends the client's connection, which sets
        // client_gone and stops the main loop.
        wl_resource_post_error(surface, 7, "refused by the tiny compositor");
    } else if (typed < keys.size() && keyboard) {
        xkb_keycode_t k = key_of(keys[typed++]);
        // XKB keycodes are the kernel's key codes plus 8, and the protocol carries the kernel's.
        // In the usual evdev keymap 'a' is 38, so 30 is sent.
        wl_keyboard_send_key(keyboard, serial++, 0, k - 8, WL_KEYBOARD_KEY_STATE_PRESSED);
        wl_keyboard_send_key(keyboard, serial++, 0, k - 8, WL_KEYBOARD_KEY_STATE_RELEASED);
        wl_event_source_timer_update(timer, 300);
    } else if (toplevel && !closed) {
        closed = true;
        xdg_toplevel_send_close(toplevel);
    }
    return 0;
}

int surface_request(const void *, void *target, uint32_t op, const wl_message *, wl_argument *a) {
    auto *r = static_cast<wl_resource *>(target);
    switch (op) {
    case SURFACE_DESTROY:
        wl_resource_destroy(r);
        break;
    case SURFACE_ATTACH:
        // Only noted here; commit acts on it. A second attach before the commit replaces the
        // first.
        attached = res(a[0]), has_attached = true;
        break;
    case SURFACE_FRAME: {
        wl_resource *cb =
            wl_resource_create(wl_resource_get_client(r), &wl_callback_interface, 1, a[0].n);
        // The callback is answered at once and not at a repaint, so frame callbacks never hold the
        // client back; only the lack of free buffers does. A callback fires once, hence the
        // destroy.
        wl_callback_send_done(cb, 0);
        wl_resource_destroy(cb);
        break;
    }
    case SURFACE_COMMIT:
        commit();
        break;
    case SURFACE_DAMAGE_BUFFER:
        // Width times height, added up per request, so overlapping rectangles count twice: 10 x 20
        // and 5 x 4 give 220. The cast comes before the product because clients may send the
        // largest int for both sides, which overflows int but fits long long.
        damaged += (long long)a[2].i * a[3].i;
        break;
    case SURFACE_SET_BUFFER_SCALE:
        buffer_scale = a[0].i;
        break;
    }
    return 0;
}

// A region exists only so that the client's id is valid; what is added to or subtracted from it is
// ignored.
int region_request(const void *, void *target, uint32_t op, const wl_message *, wl_argument *) {
    if (op == REGION_DESTROY) wl_resource_destroy(static_cast<wl_resource *>(target));
    return 0;
}

int compositor_request(const void *, void *target, uint32_t op, const wl_message *,
                       wl_argument *a) {
    auto *r = static_cast<wl_resource *>(target);
    wl_client *c = wl_resource_get_client(r);
    if (op == COMPOSITOR_CREATE_SURFACE)
        surface =
            make(c, &wl_surface_interface, wl_resource_get_version(r), a[0].n, surface_request);
    if (op == COMPOSITOR_CREATE_REGION) make(c, &wl_region_interface, 1, a[0].n, region_request);
    return 0;
}

int output_request(const void *, void *target, uint32_t op, const wl_message *, wl_argument *) {
    if (op == OUTPUT_RELEASE) wl_resource_destroy(static_cast<wl_resource *>(target));
    return 0;
}

int keyboard_request(const void *, void *target, uint32_t op, const wl_message *, wl_argument *) {
    if (op == KEYBOARD_RELEASE)
        keyboard = nullptr, wl_resource_destroy(static_cast<wl_resource *>(target));
    return 0;
}

// The keyboard: the keymap through a sealed file, no repeat, the focus on the surface.
int seat_request(const void *, void *target, uint32_t op, const wl_message *, wl_argument *a) {
    auto *r = static_cast<wl_resource *>(target);
    if (op == SEAT_RELEASE) wl_resource_destroy(r);
    if (op != SEAT_GET_KEYBOARD) return 0;
    keyboard = make(wl_resource_get_client(r), &wl_keyboard_interface, wl_resource_get_version(r),
                    a[0].n, keyboard_request);
    char *text = xkb_keymap_get_as_string(keymap, XKB_KEYMAP_FORMAT_TEXT_V1);
    // The terminating zero is counted in the size, since clients map the file and read the keymap
    // as a string.
    size_t n = std::strlen(text) + 1;
    int fd = memfd_create("keymap", MFD_CLOEXEC);
    // The keymap is sent only if the whole text was written; a short write sends none.
    if (fd >= 0 && write(fd, text, n) == ssize_t(n))
        wl_keyboard_send_keymap(keyboard, WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, fd, uint32_t(n));
    // libwayland duplicates the descriptor when it queues the event, so this copy can be closed
    // before the event is flushed.
    if (fd >= 0) close(fd);
    std::free(text);
    // The event exists from version 4 of the seat on and must not go to an older keyboard. Rate 0
    // turns repeat off, so a key held down gives one character.
    if (wl_resource_get_version(keyboard) >= 4) wl_keyboard_send_repeat_info(keyboard, 0, 0);
    wl_array none;
    wl_array_init(&none);
    // The empty array says no keys are down on entry. Focus is given here only, so the surface
    // must exist before the client asks for its keyboard.
    if (surface) wl_keyboard_send_enter(keyboard, serial++, surface, &none);
    wl_keyboard_send_modifiers(keyboard, serial++, 0, 0, 0, 0);
    return 0;
}

void bind_seat(wl_client *c, void *, uint32_t version, uint32_t id) {
    wl_resource *r = make(c, &wl_seat_interface, int(version), id, seat_request);
    // Clients ask for a keyboard only once this capability is announced.
    wl_seat_send_capabilities(r, WL_SEAT_CAPABILITY_KEYBOARD);
    if (version >= 2) wl_seat_send_name(r, "seat0");
}

void bind_compositor(wl_client *c, void *, uint32_t version, uint32_t id) {
    make(c, &wl_compositor_interface, int(version), id, compositor_request);
}
void bind_wm_base(wl_client *c, void *, uint32_t version, uint32_t id) {
    make(c, &xdg_wm_base_interface, int(version), id, wm_base_request);
}
void bind_decoration(wl_client *c, void *, uint32_t version, uint32_t id) {
    make(c, &zxdg_decoration_manager_v1_interface, int(version), id, decoration_manager_request);
}
void bind_output(wl_client *c, void *, uint32_t version, uint32_t id) {
    wl_resource *r = make(c, &wl_output_interface, int(version), id, output_request);
    wl_output_send_geometry(r, 0, 0, 300, 200, WL_OUTPUT_SUBPIXEL_UNKNOWN, "tiny", "tiny",
                            WL_OUTPUT_TRANSFORM_NORMAL);
    // The mode is in physical pixels, not divided by the scale, with the refresh rate in
    // millihertz: 60000 is 60 Hz.
    wl_output_send_mode(r, WL_OUTPUT_MODE_CURRENT, out_w, out_h, 60000);
    // Both events came with version 2; done tells the client that the output's description is
    // complete.
    if (version >= 2) wl_output_send_scale(r, out_scale), wl_output_send_done(r);
}

void client_destroyed(wl_listener *, void *) {
    client_gone = true;
}
// libwayland links the listener itself into the client's list and does not copy it, so it has to
// outlive the client; hence the static storage.
wl_listener destroy_listener = {{}, client_destroyed};
void client_created(wl_listener *, void *data) {
    wl_client_add_destroy_listener(static_cast<wl_client *>(data), &destroy_listener);
}
wl_listener created_listener = {{}, client_created};

} // namespace

int main(int argc, char **argv) {
    if (argc != 6) {
        std::fprintf(stderr, "usage: tiny_compositor SOCKET WIDTH HEIGHT SCALE KEYS\n");
        return 2;
    }
    keys = argv[5];
    xkb_context *xkb = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    // Null names select the default rules, model and layout of xkbcommon.
    keymap = xkb ? xkb_keymap_new_from_names(xkb, nullptr, XKB_KEYMAP_COMPILE_NO_FLAGS) : nullptr;
    if (!keymap) {
        std::fprintf(stderr, "tiny_compositor: no default keymap\n");
        return 1;
    }
    out_w = std::atoi(argv[2]), out_h = std::atoi(argv[3]), out_scale = std::atoi(argv[4]);
    display = wl_display_create();
    if (!display || wl_display_add_socket(display, argv[1]) != 0 || wl_display_init_shm(display)) {
        std::fprintf(stderr, "tiny_compositor: cannot listen on %s\n", argv[1]);
        return 1;
    }
    wl_global_create(display, &wl_compositor_interface, 4, nullptr, bind_compositor);
    wl_global_create(display, &xdg_wm_base_interface, 1, nullptr, bind_wm_base);
    wl_global_create(display, &zxdg_decoration_manager_v1_interface, 1, nullptr, bind_decoration);
    wl_global_create(display, &wl_output_interface, 2, nullptr, bind_output);
    wl_global_create(display, &wl_seat_interface, 5, nullptr, bind_seat);
    // A new timer is not running; it first fires after commit sets it. It must exist before any
    // client is served, since commit uses it unchecked.
    timer = wl_event_loop_add_timer(wl_display_get_event_loop(display), next_key, nullptr);
    wl_display_add_client_created_listener(display, &created_listener);
    // Printed once the socket listens and the globals exist, so whoever waits for this line can
    // start the client straight away.
    say("ready");
    wl_event_loop *loop = wl_display_get_event_loop(display);
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!client_gone && std::chrono::steady_clock::now() < end) {
        // Events are only queued by the send calls. They are flushed before each wait, or the
        // client would be waiting for them while this loop waits for the client.
        wl_display_flush_clients(display);
        // The wait is cut at 100 ms so that the 60 second limit is checked even when the client is
        // silent.
        wl_event_loop_dispatch(loop, 100);
    }
    say(client_gone ? "client gone" : "timed out");
    wl_display_destroy(display);
    // The status is 0 after a timeout as well; only the last line printed tells the two endings
    // apart.
    return 0;
}
