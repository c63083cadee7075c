// Key translation for the SDL host: SDL's key-down and text events onto the PC key codes.
#include "host/sdl/sdl_keys.h"

#include "host/pc_keys.h"

/* keys without a character, read as 0 and then their PC code */
static const struct {
    SDL_Keycode sym;
    pc_key key;
} pc_keys_of[] = {
    {SDLK_UP, PC_UP},          {SDLK_DOWN, PC_DOWN},
    {SDLK_LEFT, PC_LEFT},      {SDLK_RIGHT, PC_RIGHT},
    {SDLK_HOME, PC_HOME},      {SDLK_END, PC_END},
    {SDLK_PAGEUP, PC_PAGE_UP}, {SDLK_PAGEDOWN, PC_PAGE_DOWN},
    {SDLK_INSERT, PC_INSERT},  {SDLK_DELETE, PC_DELETE},
    {SDLK_F1, PC_F1},          {SDLK_F2, PC_F2},
    {SDLK_F3, PC_F3},          {SDLK_F4, PC_F4},
    {SDLK_F5, PC_F5},          {SDLK_F6, PC_F6},
    {SDLK_F7, PC_F7},          {SDLK_F8, PC_F8},
    {SDLK_F9, PC_F9},          {SDLK_F10, PC_F10},
    {SDLK_F11, PC_F11},        {SDLK_F12, PC_F12},
};

/* keys with a control code and no text event */
static const struct {
    SDL_Keycode sym;
    int code;
} control_keys[] = {
    {SDLK_RETURN, 13}, {SDLK_KP_ENTER, 13}, {SDLK_BACKSPACE, 8}, {SDLK_TAB, 9}, {SDLK_ESCAPE, 27},
};

/* keypad keys that navigate with Num Lock off; with it on, their text gives the digit */
static const struct {
    SDL_Keycode sym;
    char digit;
} keypad[] = {
    {SDLK_KP_0, '0'}, {SDLK_KP_1, '1'}, {SDLK_KP_2, '2'},      {SDLK_KP_3, '3'},
    {SDLK_KP_4, '4'}, {SDLK_KP_5, '5'}, {SDLK_KP_6, '6'},      {SDLK_KP_7, '7'},
    {SDLK_KP_8, '8'}, {SDLK_KP_9, '9'}, {SDLK_KP_PERIOD, '.'},
};

static bool numlock_on(Uint16 mod) {
    return bool(mod & KMOD_NUM) != bool(mod & KMOD_SHIFT); /* Shift inverts it, as on a PC */
}

/* the letter a key stands for, by symbol, else by position (non-Latin layouts); 0 if none */
static int letter_of(SDL_Keycode sym, SDL_Scancode sc) {
    if (sym >= 'a' && sym <= 'z') return int(sym);
    if (sc >= SDL_SCANCODE_A && sc <= SDL_SCANCODE_Z) return 'a' + (sc - SDL_SCANCODE_A);
    return 0;
}

/* ASCII only, as letter key symbols are */
static long ascii_lower(long c) {
    return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c;
}

/* Right Alt alone may be AltGr: its text, not its key-down, decides */
static bool maybe_altgr(Uint16 mod) {
    return (mod & KMOD_RALT) && !(mod & (KMOD_LALT | KMOD_CTRL));
}

static int alt_or_ctrl_reads(const host_keydown &k, int out[]) {
    int letter = letter_of(k.sym, k.scancode);
    if (!letter) return 0;
    if (k.mod & KMOD_ALT) return pc_alt_reads(letter, out);
    out[0] = pc_ctrl_code(letter);
    return 1;
}

static int keypad_reads(char digit, Uint16 mod, int out[]) {
    pc_key k;
    if (numlock_on(mod) || !pc_keypad_nav(digit, &k)) return 0;
    return pc_key_reads(k, out);
}

static int keydown_reads(const SDL_Keysym &ks, host_keydown &last, int out[]) {
    last = {ks.sym, ks.scancode, ks.mod};
    for (const auto &c : control_keys)
        if (c.sym == ks.sym) {
            out[0] = c.code;
            return 1;
        }
    for (const auto &p : pc_keys_of)
        if (p.sym == ks.sym) return pc_key_reads(p.key, out);
    for (const auto &p : keypad)
        if (p.sym == ks.sym) return keypad_reads(p.digit, ks.mod, out);
    if (!(ks.mod & (KMOD_ALT | KMOD_CTRL)) || maybe_altgr(ks.mod)) return 0;
    return alt_or_ctrl_reads(last, out);
}

/* next code point of UTF-8 text, -1 for a malformed byte; p moves past it */
static long next_utf8(const unsigned char *&p) {
    unsigned c = *p++;
    int more = c < 0x80             ? 0
               : (c & 0xE0) == 0xC0 ? 1
               : (c & 0xF0) == 0xE0 ? 2
               : (c & 0xF8) == 0xF0 ? 3
                                    : -1;
    if (more < 0) return -1;
    long cp = more ? c & (0x3F >> more) : c;
    for (; more; more--, p++) {
        if ((*p & 0xC0) != 0x80) return -1;
        cp = cp << 6 | (*p & 0x3F);
    }
    return cp;
}

/* characters give their Latin-1 code; control codes come from key-downs, wider ones are dropped */
static int text_reads(const char *text, const host_keydown &last, int out[]) {
    if (!*text || (last.mod & (KMOD_LALT | KMOD_CTRL))) return 0;
    const unsigned char *p = reinterpret_cast<const unsigned char *>(text);
    /* Right Alt typing the key's own character is plain Alt; anything else is AltGr's */
    long first = next_utf8(p);
    if (maybe_altgr(last.mod) && !*p && (first == last.sym || ascii_lower(first) == last.sym))
        return alt_or_ctrl_reads(last, out);
    p = reinterpret_cast<const unsigned char *>(text);
    int n = 0;
    while (*p) {
        long cp = next_utf8(p);
        if (cp >= 32 && cp != 127 && cp < 256 && n < HOST_MAX_READS) out[n++] = int(cp);
    }
    return n;
}

int host_translate(const SDL_Event &e, host_keydown &last, int out[HOST_MAX_READS]) {
    if (e.type == SDL_KEYDOWN) return keydown_reads(e.key.keysym, last, out);
    if (e.type == SDL_TEXTINPUT) return text_reads(e.text.text, last, out);
    return 0;
}
