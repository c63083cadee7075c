// Cell, preview and number drawing shared by the screen and the editing commands.
#include <cstdio>

#include "core/state.h"
#include "display/display.h"
#include "display/graphics.h"

void before_pixelput(int x, int y) {
    setfillstyle(1, font_size[x][y]);
    bar(131 + 4 * x, 1 + 4 * y, 133 + 4 * x, 3 + 4 * y);
}

void layout_put(int x, int y) {
    putpixel(534 + x, 2 + y, font_size[x][y]);
}

void int_put(int i, int x, int y) {
    char text[8];
    std::snprintf(text, sizeof text, "%d", i);
    outtextxy(x, y, text);
}
