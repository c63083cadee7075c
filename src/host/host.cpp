// The host: picks the room that shows the screen when the graphics start, then forwards to it.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host/console.h"
#include "host/host.h"
#include "host/room.h"

static const host_room *room; /* the open room, or null */

// Rooms in the order they are tried: our own Wayland window where a Wayland display is named,
// our own X11 window wherever an X display is (unless SDL_VIDEODRIVER asks SDL for another
// driver; naming any driver skips our Wayland window too), SDL for the rest, then the
// terminal itself. Without WAYLAND_DISPLAY the X11 window comes first.
static const host_room *const wayland_first[] = {&wayland_room, &x11_room, &sdl_room, &term_room};
static const host_room *const x11_first[] = {&x11_room, &wayland_room, &sdl_room, &term_room};

bool host_open() {
    if (room) return true;
    std::string reasons;
    const char *wayland = std::getenv("WAYLAND_DISPLAY");
    for (const host_room *r : wayland &&*wayland ? wayland_first : x11_first) {
        std::string why;
        if (r->open(why)) {
            room = r;
            return true;
        }
        if (!why.empty()) reasons += (reasons.empty() ? "" : "; ") + why;
    }
    if (reasons.empty()) reasons = "no display";
    host_error(("tessaglyph: cannot open a window: " + reasons).c_str());
    return false;
}

void host_close() {
    if (const host_room *r = room) {
        room = nullptr;
        r->close();
    }
    signals_closed();
}

void host_present(const uint8_t (*screen)[640], const uint8_t (*palette)[3], const host_rect *rects,
                  int nrects) {
    if (room) room->present(screen, palette, rects, nrects);
}

bool host_key_ready() {
    return room && room->key_ready();
}

int host_getch() {
    if (!room) {
        host_error("tessaglyph: no window to read keys from");
        host_exit(1);
    }
    return room->getch();
}

static bool ends_with(const std::string &s, const char *end) {
    size_t n = std::strlen(end);
    return s.size() >= n && s.compare(s.size() - n, n, end) == 0;
}

std::string room_library_failed(const char *library, const std::string &e) {
    bool limit = ends_with(e, std::strerror(EMFILE)) || ends_with(e, std::strerror(ENFILE)) ||
                 ends_with(e, std::strerror(ENOMEM));
    return std::string(library) + (limit ? " cannot be loaded: " : " is not installed: ") + e;
}

std::string room_limit_said() {
    int e = errno;
    return e == EMFILE || e == ENFILE ? std::string(": ") + std::strerror(e) : "";
}

std::string room_wayland_said;

void room_keep_wayland_message(const char *fmt, va_list args) {
    char text[256];
    std::vsnprintf(text, sizeof text, fmt, args);
    room_wayland_said = text;
    while (!room_wayland_said.empty() && room_wayland_said.back() == '\n')
        room_wayland_said.pop_back();
}
