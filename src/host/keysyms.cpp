// Keys as X keysyms, which both the X11 and the Wayland window read, to getch reads. The
// values are X's (X11/keysym.h), which xkbcommon's keysyms are too; no window headers here.
#include "host/keysyms.h"

#include "host/pc_keys.h"

constexpr int EXT = 0x100; /* a pc_key: reads 0, then its code */

/* keys that give their reads by keysym, whatever the modifiers */
static const struct {
    unsigned long sym;
    int code;
} keys[] = {
    {0xFF0D, 13},                 /* Return */
    {0xFF8D, 13},                 /* KP_Enter */
    {0xFF08, 8},                  /* BackSpace */
    {0xFF09, 9},                  /* Tab */
    {0xFE20, 9},                  /* ISO_Left_Tab: Shift+Tab */
    {0xFF89, 9},                  /* KP_Tab */
    {0xFF1B, 27},                 /* Escape */
    {0xFF52, EXT | PC_UP},        /* Up */
    {0xFF54, EXT | PC_DOWN},      /* Down */
    {0xFF51, EXT | PC_LEFT},      /* Left */
    {0xFF53, EXT | PC_RIGHT},     /* Right */
    {0xFF50, EXT | PC_HOME},      /* Home */
    {0xFF57, EXT | PC_END},       /* End */
    {0xFF55, EXT | PC_PAGE_UP},   /* Prior */
    {0xFF56, EXT | PC_PAGE_DOWN}, /* Next */
    {0xFF63, EXT | PC_INSERT},    /* Insert */
    {0xFFFF, EXT | PC_DELETE},    /* Delete */
    /* the keypad with Num Lock off, or inverted by Shift: the keymap gives these */
    {0xFF97, EXT | PC_UP},        /* KP_Up */
    {0xFF99, EXT | PC_DOWN},      /* KP_Down */
    {0xFF96, EXT | PC_LEFT},      /* KP_Left */
    {0xFF98, EXT | PC_RIGHT},     /* KP_Right */
    {0xFF95, EXT | PC_HOME},      /* KP_Home */
    {0xFF9C, EXT | PC_END},       /* KP_End */
    {0xFF9A, EXT | PC_PAGE_UP},   /* KP_Prior */
    {0xFF9B, EXT | PC_PAGE_DOWN}, /* KP_Next */
    {0xFF9E, EXT | PC_INSERT},    /* KP_Insert */
    {0xFF9F, EXT | PC_DELETE},    /* KP_Delete */
    {0xFFBE, EXT | PC_F1},        /* F1 */
    {0xFFBF, EXT | PC_F2},        /* F2 */
    {0xFFC0, EXT | PC_F3},        /* F3 */
    {0xFFC1, EXT | PC_F4},        /* F4 */
    {0xFFC2, EXT | PC_F5},        /* F5 */
    {0xFFC3, EXT | PC_F6},        /* F6 */
    {0xFFC4, EXT | PC_F7},        /* F7 */
    {0xFFC5, EXT | PC_F8},        /* F8 */
    {0xFFC6, EXT | PC_F9},        /* F9 */
    {0xFFC7, EXT | PC_F10},       /* F10 */
    {0xFFC8, EXT | PC_F11},       /* F11 */
    {0xFFC9, EXT | PC_F12},       /* F12 */
};

/* the letter a key stands for, by keysym (a-z, A-Z: their ASCII codes), else by position:
   letter keys have the PC scan code plus 8 as their keycode, in xkb's (evdev) and the older
   X keycode sets alike; 0 if none */
static int letter_of(unsigned long sym, unsigned keycode) {
    if (sym >= 'a' && sym <= 'z') return int(sym);
    if (sym >= 'A' && sym <= 'Z') return int(sym - 'A' + 'a');
    return keycode >= 8 ? pc_scan_letter(int(keycode) - 8) : 0;
}

static int code_reads(int code, int out[]) {
    if (code & EXT) return pc_key_reads(pc_key(code & 0xFF), out);
    out[0] = code;
    return 1;
}

int keysym_reads(unsigned long sym, unsigned keycode, bool ctrl, bool alt,
                 int out[KEYSYM_MAX_READS]) {
    for (const auto &key : keys)
        if (key.sym == sym) return code_reads(key.code, out);
    if (alt) return pc_alt_reads(letter_of(sym, keycode), out);
    if (ctrl) {
        int code = pc_ctrl_code(letter_of(sym, keycode));
        return code ? code_reads(code, out) : 0;
    }
    return -1;
}
