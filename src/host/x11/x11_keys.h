// Key translation for the X11 host: what getch reads for one key press, no display needed.
#pragma once

constexpr int X11_TEXT_MAX = 16; /* bytes of looked-up text kept for one press */

/* one key press as the X11 host sees it */
struct x11_press {
    unsigned long sym; /* the keysym XLookupString gave: Shift, Caps and Num Lock applied */
    unsigned keycode;  /* the key's code, for letters by position on non-Latin layouts */
    bool ctrl, alt;    /* Control and Alt held */
    const char *text;  /* what XLookupString gave: Latin-1, since the locale is "C" */
    int ntext;
};

/* stores in out the reads the press gives (0 then the PC code for a key without a
   character) and returns how many, 0 for none */
int x11_translate(const x11_press &k, int out[X11_TEXT_MAX]);
