// The background change: pick a colour, then fill the whole glyph with it.
#include "core/state.h"
#include "display/display.h"
#include "display/graphics.h"
#include "editing/editing.h"

void background() {
    int c = choose_color(0);
    if (c < 0) return; /* left with nothing changed */
    background_color = uint8_t(c);
    glyph_fill();
    setfillstyle(1, 0);
    bar(348, 467, 370, 473);
    int_put(background_color, 348, 467);
}
