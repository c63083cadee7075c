// A compositor of the least kind, for what weston's kiosk shell cannot show or do: buffers
// released only as the test says (or never), every commit's damage and contents recorded, a
// held buffer checked for writes, outputs of any scale, keyboard focus and repeat settings,
// floods of keys while it does not read the client, and the close request. wl_shm, xdg-shell,
// xdg-decoration and a seat with a keyboard (the default xkb keymap).
//   tiny_compositor SOCKET WIDTH HEIGHT SCALE KEYS   (XDG_RUNTIME_DIR set)
// One output of WIDTH x HEIGHT at SCALE. It writes what the client did, a line each, to
// standard output: "ready", "title T", "app_id A", "decoration mode M",
//   "commit N buffer B WxH scale S damage X,Y,W,H ..." (damage_buffer rectangles),
// "held buffer B attached" when the client attaches a buffer it does not have back, "held
// buffer B written" when a buffer it holds changed before its release, "client gone".
// KEYS: after the first buffer it types them (characters of the keymap's first level, one
// every 300 ms; '>' and '!' do more, see next_key), then sends the close request; it never
// releases a buffer. KEYS "-": it does only what the lines on its standard input say:
//   policy hold|order|copy   never release / on each commit release the buffers held before
//                       it / release each buffer as soon as it is committed
//   keep B | release B  exempt B from the policy / release B now
//   output W H S        one more output;  enter I | leave I: the surface on output I or not
//   focus in|out        keyboard enter / leave;  repeat RATE DELAY: repeat_info
//   type TEXT | press C | lift C     keys, each its own flush
//   flood N TEXT        TEXT typed N times as fast as the socket takes it, a ping before each
//                       time; then "flooded, the socket full W times"
//   deaf MS             read nothing from the client for MS ms (commands still read)
//   configure W H | close | after MS COMMAND
//   dump PATH           the contents of the latest commit as a PPM file, then "dumped N"
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <linux/sockios.h>
#include <map>
#include <poll.h>
#include <set>
#include <string>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>
#include <vector>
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

struct output {
    int w, h, scale;
    std::vector<wl_resource *> bound;
};

/* a buffer the client attached, numbered in the order first attached */
struct held_buffer {
    int id;
    bool held = false;               /* committed and not released */
    bool kept = false;               /* not released by the policy */
    std::vector<uint32_t> at_commit; /* its pixels when last committed */
    int w = 0, h = 0;
    wl_listener destroyed;
};

wl_display *display;
wl_client *client;
bool client_gone;
wl_resource *toplevel, *xsurface, *surface, *keyboard, *wm_base;
std::vector<output> outputs;
std::map<wl_resource *, held_buffer *> buffers;
int next_buffer_id;
std::set<int> kept;    /* buffers, by number, the policy does not release */
bool release_in_order; /* the policy: release what was held before each commit */
bool release_at_once;  /* or release each buffer as soon as it is committed */
std::string damage_said;
long long commits;
std::vector<uint32_t> last_pixels; /* the latest commit's, w x h */
int last_w, last_h;
std::string keys; /* to type, then the close request; "-" for the commands */
bool scripted;
size_t typed;
xkb_keymap *keymap;
wl_event_source *timer;
bool configured, closed;
int buffer_scale = 1;
uint32_t serial = 1;
long deaf_until; /* ms on the monotonic clock */
std::string command_text;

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

long now_ms() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1000L + t.tv_nsec / 1000000L;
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
    if (op == WM_BASE_DESTROY) wm_base = nullptr, wl_resource_destroy(r);
    if (op == WM_BASE_GET_XDG_SURFACE)
        xsurface = make(wl_resource_get_client(r), &xdg_surface_interface,
                        wl_resource_get_version(r), a[0].n, xsurface_request);
    return 0;
}

/* the buffer's pixels now, w x h XRGB; false if it is not a shm buffer */
bool pixels_of(wl_resource *r, std::vector<uint32_t> &px, int &w, int &h) {
    wl_shm_buffer *b = wl_shm_buffer_get(r);
    if (!b) return false;
    w = wl_shm_buffer_get_width(b), h = wl_shm_buffer_get_height(b);
    int stride = wl_shm_buffer_get_stride(b);
    px.resize(size_t(w) * h);
    wl_shm_buffer_begin_access(b);
    const auto *data = static_cast<const uint8_t *>(wl_shm_buffer_get_data(b));
    for (int y = 0; y < h; y++)
        std::memcpy(&px[size_t(y) * w], data + size_t(y) * stride, size_t(w) * 4);
    wl_shm_buffer_end_access(b);
    return true;
}

/* says so if a held buffer's pixels are not what they were when it was committed */
void check_held(wl_resource *r, held_buffer &hb) {
    if (!hb.held) return;
    std::vector<uint32_t> now;
    int w, h;
    if (pixels_of(r, now, w, h) && now != hb.at_commit) say("held buffer %d written", hb.id);
}

void release(wl_resource *r) {
    held_buffer &hb = *buffers[r];
    if (!hb.held) return;
    check_held(r, hb);
    hb.held = false;
    wl_buffer_send_release(r);
    say("released %d", hb.id);
}

void buffer_destroyed(wl_listener *l, void *data) {
    auto *r = static_cast<wl_resource *>(data);
    held_buffer *hb = wl_container_of(l, hb, destroyed);
    check_held(r, *hb);
    buffers.erase(r);
    delete hb;
}

held_buffer &known(wl_resource *r) {
    auto it = buffers.find(r);
    if (it != buffers.end()) return *it->second;
    auto *hb = new held_buffer();
    hb->id = next_buffer_id++;
    hb->destroyed.notify = buffer_destroyed;
    wl_resource_add_destroy_listener(r, &hb->destroyed);
    buffers[r] = hb;
    return *hb;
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
        xdg_toplevel_send_configure(toplevel, 0, 0, &states);
        wl_array_release(&states);
        xdg_surface_send_configure(xsurface, serial++);
    }
    if (!has_attached) return;
    has_attached = false;
    std::string damage = damage_said;
    damage_said.clear();
    if (!attached) return;
    held_buffer &hb = known(attached);
    if (hb.held) say("held buffer %d attached", hb.id);
    for (auto &[r, other] : buffers)
        if (other != &hb) check_held(r, *other);
    if (!pixels_of(attached, hb.at_commit, hb.w, hb.h)) return;
    hb.held = true;
    last_pixels = hb.at_commit, last_w = hb.w, last_h = hb.h;
    say("commit %lld buffer %d %dx%d scale %d damage%s", ++commits, hb.id, hb.w, hb.h, buffer_scale,
        damage.c_str());
    if (release_in_order)
        for (auto &[r, other] : buffers)
            if (other != &hb && other->held && !kept.count(other->id)) release(r);
    if (release_at_once && !kept.count(hb.id)) release(attached);
    if (!scripted && commits == 1) wl_event_source_timer_update(timer, 100);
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

void send_key(char c, uint32_t state) {
    if (!keyboard) return;
    xkb_keycode_t k = key_of(c);
    if (k) wl_keyboard_send_key(keyboard, serial++, uint32_t(now_ms()), k - 8, state);
}

void type(char c) {
    send_key(c, WL_KEYBOARD_KEY_STATE_PRESSED);
    send_key(c, WL_KEYBOARD_KEY_STATE_RELEASED);
    wl_display_flush_clients(display);
}

void configure(int w, int h) {
    if (!toplevel) return;
    wl_array states;
    wl_array_init(&states);
    xdg_toplevel_send_configure(toplevel, w, h, &states);
    wl_array_release(&states);
    xdg_surface_send_configure(xsurface, serial++);
}

// Types the next key, or asks the window to close once all are typed. '>' configures the
// window to 1000 x 800 instead, '!' refuses the client's surface with a protocol error.
int next_key(void *) {
    if (typed < keys.size() && keys[typed] == '>' && toplevel) {
        typed++;
        configure(1000, 800);
        wl_event_source_timer_update(timer, 300);
    } else if (typed < keys.size() && keys[typed] == '!' && surface) {
        typed++;
        wl_resource_post_error(surface, 7, "refused by the tiny compositor");
    } else if (typed < keys.size() && keyboard) {
        type(keys[typed++]);
        wl_event_source_timer_update(timer, 300);
    } else if (toplevel && !closed) {
        closed = true;
        xdg_toplevel_send_close(toplevel);
    }
    return 0;
}

// Waits until the client's socket has room for more keys: libwayland-server drops a client
// whose socket is full when it sends, so a flood sends only as fast as the client reads,
// keeping the socket nearly full. Counts the waits in full; false if the client stopped
// reading for 10 s.
bool socket_takes_more(long &full) {
    int fd = client ? wl_client_get_fd(client) : -1, room = 0, queued = 0;
    socklen_t len = sizeof room;
    if (fd < 0 || getsockopt(fd, SOL_SOCKET, SO_SNDBUF, &room, &len) != 0) return false;
    for (long end = now_ms() + 10000, waited = 0; now_ms() < end; waited = 1) {
        wl_display_flush_clients(display);
        if (ioctl(fd, SIOCOUTQ, &queued) != 0) return false;
        if (queued < room / 2) return full += waited, true;
        pollfd p = {fd, POLLOUT, 0};
        poll(&p, 1, 1);
    }
    return false;
}

void write_dump(const std::string &path) {
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f) {
        say("cannot write %s", path.c_str());
        return;
    }
    std::fprintf(f, "P6\n%d %d\n255\n", last_w, last_h);
    for (uint32_t p : last_pixels) {
        unsigned char rgb[3] = {uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p)};
        std::fwrite(rgb, 1, 3, f);
    }
    std::fclose(f);
    say("dumped %lld", commits);
}

void run(const std::string &line);
void bind_output(wl_client *c, void *data, uint32_t version, uint32_t id);

int after_fired(void *data) {
    auto *what = static_cast<std::pair<std::string, wl_event_source *> *>(data);
    run(what->first);
    wl_event_source_remove(what->second);
    delete what;
    return 0;
}

wl_resource *buffer_numbered(int id) {
    for (auto &[r, hb] : buffers)
        if (hb->id == id) return r;
    return nullptr;
}

// Runs one command line (see the top of the file).
void run(const std::string &line) {
    size_t sp = line.find(' ');
    std::string cmd = line.substr(0, sp), rest = sp == std::string::npos ? "" : line.substr(sp + 1);
    int a = 0, b = 0, c = 0;
    std::sscanf(rest.c_str(), "%d %d %d", &a, &b, &c);
    if (cmd == "policy") {
        release_in_order = rest == "order", release_at_once = rest == "copy";
    } else if (cmd == "keep") {
        kept.insert(a);
    } else if (cmd == "release") {
        kept.erase(a);
        if (wl_resource *r = buffer_numbered(a)) release(r);
    } else if (cmd == "output") {
        outputs.push_back({a, b, c, {}});
        wl_global_create(display, &wl_output_interface, 2,
                         reinterpret_cast<void *>(outputs.size() - 1), bind_output);
    } else if (cmd == "enter" || cmd == "leave") {
        if (a >= 0 && size_t(a) < outputs.size() && surface)
            for (wl_resource *o : outputs[a].bound)
                cmd == "enter" ? wl_surface_send_enter(surface, o)
                               : wl_surface_send_leave(surface, o);
    } else if (cmd == "focus" && keyboard && surface) {
        wl_array none;
        wl_array_init(&none);
        if (rest == "in") wl_keyboard_send_enter(keyboard, serial++, surface, &none);
        if (rest == "out") wl_keyboard_send_leave(keyboard, serial++, surface);
    } else if (cmd == "repeat" && keyboard) {
        wl_keyboard_send_repeat_info(keyboard, a, b);
    } else if (cmd == "type") {
        for (char ch : rest) type(ch);
    } else if ((cmd == "press" || cmd == "lift") && !rest.empty()) {
        send_key(rest[0],
                 cmd == "press" ? WL_KEYBOARD_KEY_STATE_PRESSED : WL_KEYBOARD_KEY_STATE_RELEASED);
    } else if (cmd == "flood") {
        std::string text = rest.substr(rest.find(' ') + 1);
        long full = 0;
        for (int i = 0; i < a && client; i++) {
            if (wm_base) xdg_wm_base_send_ping(wm_base, serial++);
            for (char ch : text) {
                if (!socket_takes_more(full)) {
                    say("the client stopped reading");
                    return;
                }
                type(ch);
            }
        }
        say("flooded, the socket full %ld times", full);
    } else if (cmd == "deaf") {
        deaf_until = now_ms() + a;
    } else if (cmd == "configure") {
        configure(a, b);
    } else if (cmd == "close" && toplevel) {
        xdg_toplevel_send_close(toplevel);
    } else if (cmd == "after") {
        auto *what =
            new std::pair<std::string, wl_event_source *>(rest.substr(rest.find(' ') + 1), nullptr);
        what->second =
            wl_event_loop_add_timer(wl_display_get_event_loop(display), after_fired, what);
        wl_event_source_timer_update(what->second, a > 0 ? a : 1);
    } else if (cmd == "dump") {
        write_dump(rest);
    }
    wl_display_flush_clients(display);
}

/* the command lines on standard input, each run as it is complete */
int read_commands(int fd, uint32_t, void *) {
    char buf[4096];
    ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) return 0;
    command_text.append(buf, size_t(n));
    for (size_t eol; (eol = command_text.find('\n')) != std::string::npos;) {
        std::string line = command_text.substr(0, eol);
        command_text.erase(0, eol + 1);
        run(line);
    }
    return 0;
}

int surface_request(const void *, void *target, uint32_t op, const wl_message *, wl_argument *a) {
    auto *r = static_cast<wl_resource *>(target);
    switch (op) {
    case SURFACE_DESTROY:
        surface = nullptr;
        wl_resource_destroy(r);
        break;
    case SURFACE_ATTACH:
        attached = res(a[0]), has_attached = true;
        break;
    case SURFACE_FRAME: {
        wl_resource *cb =
            wl_resource_create(wl_resource_get_client(r), &wl_callback_interface, 1, a[0].n);
        wl_callback_send_done(cb, 0);
        wl_resource_destroy(cb);
        break;
    }
    case SURFACE_COMMIT:
        commit();
        break;
    case SURFACE_DAMAGE_BUFFER:
        damage_said += " " + std::to_string(a[0].i) + "," + std::to_string(a[1].i) + "," +
                       std::to_string(a[2].i) + "," + std::to_string(a[3].i);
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
    wm_base = make(c, &xdg_wm_base_interface, int(version), id, wm_base_request);
}
void bind_decoration(wl_client *c, void *, uint32_t version, uint32_t id) {
    make(c, &zxdg_decoration_manager_v1_interface, int(version), id, decoration_manager_request);
}

void client_destroyed(wl_listener *, void *) {
    client_gone = true;
    client = nullptr;
}
wl_listener destroy_listener = {{}, client_destroyed};
void client_created(wl_listener *, void *data) {
    client = static_cast<wl_client *>(data);
    wl_client_add_destroy_listener(client, &destroy_listener);
}
wl_listener created_listener = {{}, client_created};

void bind_output(wl_client *c, void *data, uint32_t version, uint32_t id) {
    output &o = outputs[reinterpret_cast<size_t>(data)];
    wl_resource *r = make(c, &wl_output_interface, int(version), id, output_request);
    o.bound.push_back(r);
    wl_output_send_geometry(r, 0, 0, 300, 200, WL_OUTPUT_SUBPIXEL_UNKNOWN, "tiny", "tiny",
                            WL_OUTPUT_TRANSFORM_NORMAL);
    wl_output_send_mode(r, WL_OUTPUT_MODE_CURRENT, o.w, o.h, 60000);
    if (version >= 2) wl_output_send_scale(r, o.scale), wl_output_send_done(r);
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 6) {
        std::fprintf(stderr, "usage: tiny_compositor SOCKET WIDTH HEIGHT SCALE KEYS\n");
        return 2;
    }
    keys = argv[5];
    scripted = keys == "-";
    xkb_context *xkb = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    keymap = xkb ? xkb_keymap_new_from_names(xkb, nullptr, XKB_KEYMAP_COMPILE_NO_FLAGS) : nullptr;
    if (!keymap) {
        std::fprintf(stderr, "tiny_compositor: no default keymap\n");
        return 1;
    }
    display = wl_display_create();
    if (!display || wl_display_add_socket(display, argv[1]) != 0 || wl_display_init_shm(display)) {
        std::fprintf(stderr, "tiny_compositor: cannot listen on %s\n", argv[1]);
        return 1;
    }
    wl_event_loop *loop = wl_display_get_event_loop(display);
    wl_global_create(display, &wl_compositor_interface, 4, nullptr, bind_compositor);
    wl_global_create(display, &xdg_wm_base_interface, 1, nullptr, bind_wm_base);
    wl_global_create(display, &zxdg_decoration_manager_v1_interface, 1, nullptr, bind_decoration);
    outputs.push_back({std::atoi(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]), {}});
    wl_global_create(display, &wl_output_interface, 2, nullptr, bind_output);
    wl_global_create(display, &wl_seat_interface, 5, nullptr, bind_seat);
    timer = wl_event_loop_add_timer(loop, next_key, nullptr);
    if (scripted) wl_event_loop_add_fd(loop, 0, WL_EVENT_READABLE, read_commands, nullptr);
    wl_display_add_client_created_listener(display, &created_listener);
    say("ready");
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(scripted ? 300 : 60);
    while (!client_gone && std::chrono::steady_clock::now() < end) {
        wl_display_flush_clients(display);
        if (now_ms() < deaf_until) {
            /* only the commands are read: the client's requests wait in its socket */
            pollfd p = {0, POLLIN, 0};
            if (poll(&p, 1, int(deaf_until - now_ms())) > 0) read_commands(0, 0, nullptr);
            continue;
        }
        wl_event_loop_dispatch(loop, 100);
    }
    say(client_gone ? "client gone" : "timed out");
    wl_display_destroy(display);
    return 0;
}
