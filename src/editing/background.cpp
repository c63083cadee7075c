// The background change: pick a colour, then fill the whole glyph with it.
#include "core/state.h"
#include "display/display.h"
#include "display/graphics.h"
#include "editing/editing.h"

void background() {
    background_color = uint8_t(choose_color(0));
    glyph_fill();
    setfillstyle(1, 0);
    bar(348, 467, 370, 473);
    int_put(background_color, 348, 467);
}
