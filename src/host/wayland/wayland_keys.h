// Key translation for the Wayland host: what getch reads for one key press, no compositor needed.
#pragma once
#include <cstdint>

constexpr int WAYLAND_MAX_READS = 2;

/* one key press as xkbcommon gives it */
struct wayland_press {
    uint32_t sym;     /* the keysym of the key in the keyboard's state: Shift, Caps, Num Lock */
    uint32_t keycode; /* xkb's keycode (evdev code + 8), for letters by position */
    bool ctrl, alt;   /* Control and Alt in the effective modifiers */
    uint32_t utf32;   /* the character the key types, 0 if none */
};

/* stores in out the reads the press gives (0 then the PC code for a key without a
   character) and returns how many, 0 for none */
int wayland_translate(const wayland_press &k, int out[WAYLAND_MAX_READS]);
