// Key translation for the X11 host: keysyms and looked-up text to getch reads.
#include "host/x11/x11_keys.h"

#include "host/keysyms.h"

static_assert(X11_TEXT_MAX >= KEYSYM_MAX_READS);

/* characters give their Latin-1 code; control codes come from the keysym table */
static int text_reads(const x11_press &k, int out[]) {
    int n = 0;
    for (int i = 0; i < k.ntext && i < X11_TEXT_MAX; i++) {
        unsigned char c = static_cast<unsigned char>(k.text[i]);
        if (c >= 32 && c != 127) out[n++] = c;
    }
    return n;
}

int x11_translate(const x11_press &k, int out[X11_TEXT_MAX]) {
    int n = keysym_reads(k.sym, k.keycode, k.ctrl, k.alt, out);
    return n >= 0 ? n : text_reads(k, out);
}
