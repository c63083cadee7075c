// What each host room gives the host: its screen, its keys and its waiting.
#pragma once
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
