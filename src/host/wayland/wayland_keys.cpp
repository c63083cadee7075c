// Key translation for the Wayland host: xkbcommon's keysyms and characters to getch reads.
#include "host/wayland/wayland_keys.h"

#include <xkbcommon/xkbcommon-keysyms.h>

#include "host/pc_keys.h"

constexpr int EXT = 0x100; /* a pc_key: reads 0, then its code */

/* keys that give their reads by keysym, whatever the modifiers */
static const struct {
    uint32_t sym;
    int code;
} keys[] = {
    {XKB_KEY_Return, 13},
    {XKB_KEY_KP_Enter, 13},
    {XKB_KEY_BackSpace, 8},
    {XKB_KEY_Tab, 9},
    {XKB_KEY_ISO_Left_Tab, 9}, /* Shift+Tab */
    {XKB_KEY_KP_Tab, 9},
    {XKB_KEY_Escape, 27},
    {XKB_KEY_Up, EXT | PC_UP},
    {XKB_KEY_Down, EXT | PC_DOWN},
    {XKB_KEY_Left, EXT | PC_LEFT},
    {XKB_KEY_Right, EXT | PC_RIGHT},
    {XKB_KEY_Home, EXT | PC_HOME},
    {XKB_KEY_End, EXT | PC_END},
    {XKB_KEY_Prior, EXT | PC_PAGE_UP},
    {XKB_KEY_Next, EXT | PC_PAGE_DOWN},
    {XKB_KEY_Insert, EXT | PC_INSERT},
    {XKB_KEY_Delete, EXT | PC_DELETE},
    /* the keypad with Num Lock off, or inverted by Shift: the keymap gives these */
    {XKB_KEY_KP_Up, EXT | PC_UP},
    {XKB_KEY_KP_Down, EXT | PC_DOWN},
    {XKB_KEY_KP_Left, EXT | PC_LEFT},
    {XKB_KEY_KP_Right, EXT | PC_RIGHT},
    {XKB_KEY_KP_Home, EXT | PC_HOME},
    {XKB_KEY_KP_End, EXT | PC_END},
    {XKB_KEY_KP_Prior, EXT | PC_PAGE_UP},
    {XKB_KEY_KP_Next, EXT | PC_PAGE_DOWN},
    {XKB_KEY_KP_Insert, EXT | PC_INSERT},
    {XKB_KEY_KP_Delete, EXT | PC_DELETE},
    {XKB_KEY_F1, EXT | PC_F1},
    {XKB_KEY_F2, EXT | PC_F2},
    {XKB_KEY_F3, EXT | PC_F3},
    {XKB_KEY_F4, EXT | PC_F4},
    {XKB_KEY_F5, EXT | PC_F5},
    {XKB_KEY_F6, EXT | PC_F6},
    {XKB_KEY_F7, EXT | PC_F7},
    {XKB_KEY_F8, EXT | PC_F8},
    {XKB_KEY_F9, EXT | PC_F9},
    {XKB_KEY_F10, EXT | PC_F10},
    {XKB_KEY_F11, EXT | PC_F11},
    {XKB_KEY_F12, EXT | PC_F12},
};

/* the letter a key stands for, by keysym, else by position: letter keys have the PC scan
   code plus 8 as their xkb keycode; 0 if none */
static int letter_of(const wayland_press &k) {
    if (k.sym >= XKB_KEY_a && k.sym <= XKB_KEY_z) return int(k.sym);
    if (k.sym >= XKB_KEY_A && k.sym <= XKB_KEY_Z) return int(k.sym - XKB_KEY_A + XKB_KEY_a);
    return k.keycode >= 8 ? pc_scan_letter(int(k.keycode) - 8) : 0;
}

static int code_reads(int code, int out[]) {
    if (code & EXT) return pc_key_reads(pc_key(code & 0xFF), out);
    out[0] = code;
    return 1;
}

int wayland_translate(const wayland_press &k, int out[WAYLAND_MAX_READS]) {
    for (const auto &key : keys)
        if (key.sym == k.sym) return code_reads(key.code, out);
    if (k.alt) return pc_alt_reads(letter_of(k), out);
    if (k.ctrl) {
        int code = pc_ctrl_code(letter_of(k));
        return code ? code_reads(code, out) : 0;
    }
    /* characters give their Latin-1 code, as the X11 window reads them: from Latin-1 keysyms
       and the keypad's; control characters, wider ones and other keysyms' give nothing */
    bool latin1_sym = k.sym <= 0xFF || (k.sym >> 8) == 0xFF;
    if (!latin1_sym || k.utf32 < 32 || k.utf32 == 127 || k.utf32 > 255) return 0;
    out[0] = int(k.utf32);
    return 1;
}
