// What each host room gives the host: its screen, its keys and its waiting.
#pragma once
#include <cstdarg>
#include <string>

#include "host/host.h"

struct host_room {
    const char *name;
    /* opens the screen; false, with a short reason in why, when this room cannot show it */
    bool (*open)(std::string &why);
    void (*close)();
    void (*present)(const uint8_t (*screen)[640], const uint8_t (*palette)[3],
                    const host_rect *rects, int nrects);
    bool (*key_ready)(); /* a key is already there, so no one sees a present before it */
    int (*getch)();      /* waits for one key; ends the run itself on close or a signal */
};

extern const host_room x11_room;     /* our own X11 window: Xlib and MIT-SHM */
extern const host_room wayland_room; /* our own Wayland window: wl_shm and xdg-shell */
extern const host_room sdl_room;     /* SDL window: Wayland and other SDL drivers */
extern const host_room term_room;    /* the terminal itself: kitty graphics or sixel */

/* why a room's library did not load, from dlerror's text: not installed, or a limit on
   open files or memory stood in the way */
std::string room_library_failed(const char *library, const std::string &dlerror_text);

/* ": " and the reason where errno says a limit on open files stood in the way; else "" */
std::string room_limit_said();

/* libwayland writes its messages to standard error itself: a room that uses it hands it
   room_keep_wayland_message, and the last message waits in room_wayland_said for the run's
   one line */
extern std::string room_wayland_said;
void room_keep_wayland_message(const char *fmt, va_list args);
