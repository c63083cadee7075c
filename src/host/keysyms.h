// Keys as X keysyms, which both the X11 and the Wayland window read, to getch reads.
#pragma once

constexpr int KEYSYM_MAX_READS = 2;

/* stores in out the reads a press of keysym sym gives where the keysym or the modifiers
   decide them: the keys without a character (and Return, Tab, BackSpace, Escape) whatever the
   modifiers, then Alt and Ctrl with a letter, by keysym or else by the xkb keycode's position;
   returns how many (0 for none), or -1 where the key's character decides */
int keysym_reads(unsigned long sym, unsigned keycode, bool ctrl, bool alt,
                 int out[KEYSYM_MAX_READS]);
