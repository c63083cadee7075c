// Key translation for the X11 host: keysyms and looked-up text to getch reads.
#include "host/x11/x11_keys.h"

#include <X11/keysym.h>

#include "host/pc_keys.h"

constexpr int EXT = 0x100; /* a pc_key: reads 0, then its code */

/* keys that give their reads by keysym, whatever the modifiers */
static const struct {
    unsigned long sym;
    int code;
} keys[] = {
    {XK_Return, 13},
    {XK_KP_Enter, 13},
    {XK_BackSpace, 8},
    {XK_Tab, 9},
    {XK_ISO_Left_Tab, 9}, /* Shift+Tab */
    {XK_KP_Tab, 9},
    {XK_Escape, 27},
    {XK_Up, EXT | PC_UP},
    {XK_Down, EXT | PC_DOWN},
    {XK_Left, EXT | PC_LEFT},
    {XK_Right, EXT | PC_RIGHT},
    {XK_Home, EXT | PC_HOME},
    {XK_End, EXT | PC_END},
    {XK_Prior, EXT | PC_PAGE_UP},
    {XK_Next, EXT | PC_PAGE_DOWN},
    {XK_Insert, EXT | PC_INSERT},
    {XK_Delete, EXT | PC_DELETE},
    /* the keypad with Num Lock off, or inverted by Shift: the keymap gives these */
    {XK_KP_Up, EXT | PC_UP},
    {XK_KP_Down, EXT | PC_DOWN},
    {XK_KP_Left, EXT | PC_LEFT},
    {XK_KP_Right, EXT | PC_RIGHT},
    {XK_KP_Home, EXT | PC_HOME},
    {XK_KP_End, EXT | PC_END},
    {XK_KP_Prior, EXT | PC_PAGE_UP},
    {XK_KP_Next, EXT | PC_PAGE_DOWN},
    {XK_KP_Insert, EXT | PC_INSERT},
    {XK_KP_Delete, EXT | PC_DELETE},
    {XK_F1, EXT | PC_F1},
    {XK_F2, EXT | PC_F2},
    {XK_F3, EXT | PC_F3},
    {XK_F4, EXT | PC_F4},
    {XK_F5, EXT | PC_F5},
    {XK_F6, EXT | PC_F6},
    {XK_F7, EXT | PC_F7},
    {XK_F8, EXT | PC_F8},
    {XK_F9, EXT | PC_F9},
    {XK_F10, EXT | PC_F10},
    {XK_F11, EXT | PC_F11},
    {XK_F12, EXT | PC_F12},
};

/* the letter a key stands for, by keysym, else by position: letter keys have the PC scan
   code plus 8 as their keycode, in the evdev and the older keycode sets alike; 0 if none */
static int letter_of(const x11_press &k) {
    if (k.sym >= XK_a && k.sym <= XK_z) return int(k.sym);
    if (k.sym >= XK_A && k.sym <= XK_Z) return int(k.sym - XK_A + XK_a);
    return k.keycode >= 8 ? pc_scan_letter(int(k.keycode) - 8) : 0;
}

static int code_reads(int code, int out[]) {
    if (code & EXT) return pc_key_reads(pc_key(code & 0xFF), out);
    out[0] = code;
    return 1;
}

/* characters give their Latin-1 code; control codes come from the table above */
static int text_reads(const x11_press &k, int out[]) {
    int n = 0;
    for (int i = 0; i < k.ntext && i < X11_TEXT_MAX; i++) {
        unsigned char c = static_cast<unsigned char>(k.text[i]);
        if (c >= 32 && c != 127) out[n++] = c;
    }
    return n;
}

int x11_translate(const x11_press &k, int out[X11_TEXT_MAX]) {
    for (const auto &key : keys)
        if (key.sym == k.sym) return code_reads(key.code, out);
    if (k.alt) return pc_alt_reads(letter_of(k), out);
    if (k.ctrl) {
        int code = pc_ctrl_code(letter_of(k));
        return code ? code_reads(code, out) : 0;
    }
    return text_reads(k, out);
}
