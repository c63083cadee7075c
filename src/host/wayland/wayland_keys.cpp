// Key translation for the Wayland host: xkbcommon's keysyms and characters to getch reads.
#include "host/wayland/wayland_keys.h"

#include "host/keysyms.h"

static_assert(WAYLAND_MAX_READS >= KEYSYM_MAX_READS);

int wayland_translate(const wayland_press &k, int out[WAYLAND_MAX_READS]) {
    int n = keysym_reads(k.sym, k.keycode, k.ctrl, k.alt, out);
    if (n >= 0) return n;
    /* characters give their Latin-1 code, as the X11 window reads them: from Latin-1 keysyms
       and the keypad's; control characters, wider ones and other keysyms' give nothing */
    bool latin1_sym = k.sym <= 0xFF || (k.sym >> 8) == 0xFF;
    if (!latin1_sym || k.utf32 < 32 || k.utf32 == 127 || k.utf32 > 255) return 0;
    out[0] = int(k.utf32);
    return 1;
}
