// The editing loop: cursor mark, one key, its command, the three readouts.
#include "core/hooks.h"
#include "core/state.h"
#include "display/display.h"
#include "display/graphics.h"
#include "editing/editing.h"

// The digit keys as a numeric keypad: the move of each, across and down.
static bool move_of(char key, int *dx, int *dy) {
    static const int step[10][2] = {{0, 0}, {-1, 1}, {0, 1},   {1, 1},  {-1, 0},
                                    {0, 0}, {1, 0},  {-1, -1}, {0, -1}, {1, -1}};
    if (key < '1' || key > '9' || key == '5') return false;
    *dx = step[key - '0'][0];
    *dy = step[key - '0'][1];
    return true;
}

// Restores the cell, then moves only when both coordinates can: never slides along an edge.
static void move_cursor(int dx, int dy, int *x, int *y) {
    before_pixelput(*x, *y);
    int nx = *x + dx, ny = *y + dy;
    if (nx < 0 || nx > font_sizeX - 1 || ny < 0 || ny > font_sizeY - 1) return;
    *x = nx;
    *y = ny;
}

// Fills the whole glyph with the background colour, column by column: each cell's bar and
// preview pixel as before_pixelput and layout_put draw them, on rows marked once for all.
void glyph_fill() {
    setfillstyle(1, background_color);
    gfx_mark_rows(1, 4 * font_sizeY - 1); /* the cells' insides */
    gfx_mark_rows(2, 1 + font_sizeY);     /* the preview */
    for (int i = 0; i < font_sizeX; i++)
        for (int j = 0; j < font_sizeY; j++) {
            font_size[i][j] = background_color;
            gfx_marked_bar(131 + 4 * i, 1 + 4 * j, 133 + 4 * i, 3 + 4 * j);
            gfx_marked_putpixel(534 + i, 2 + j, font_size[i][j]);
        }
}

static void command(char key, int *x, int *y) {
    int dx, dy;
    if (move_of(key, &dx, &dy)) {
        move_cursor(dx, dy, x, y);
        return;
    }
    switch (key) {
    case ' ':
        font_size[*x][*y] = choice_color;
        layout_put(*x, *y);
        break;
    case 'e':
        font_size[*x][*y] = background_color;
        layout_put(*x, *y);
        break;
    case 'd':
        glyph_fill();
        break;
    case 'c': {
        int c = choose_color(1);
        if (c >= 0) choice_color = uint8_t(c);
        break;
    }
    case 'p':
        background();
        break;
    }
}

// A readout box erased and its number written again, unless it shows that number already:
// nothing else draws over the three boxes while the loop runs.
static void readout(int value, int l, int t, int *shows) {
    if (*shows == value) return;
    *shows = value;
    bar(l, t, l + 22, t + 6);
    int_put(value, l, t);
}

static void readouts(int x, int y, int shows[3]) {
    setfillstyle(1, 0);
    readout(x + 1, 484, 404, &shows[0]);
    readout(y + 1, 484, 414, &shows[1]);
    readout(font_size[x][y], 316, 437, &shows[2]);
}

void key_rtn() {
    int x = 0, y = 0;
    int shows[3] = {-1, -1, -1}; /* what the readouts show, -1 until the loop drew them */
    char key;
    do {
        setfillstyle(1, 253);
        gfx_own_colours(true); /* the mark is the screen's colour, not a glyph pixel's */
        bar(131 + 4 * x, 1 + 4 * y, 133 + 4 * x, 3 + 4 * y);
        gfx_own_colours(false);
        int read = getch();
        key = char(hook_key ? hook_key(read, &x, &y) : read);
        command(key, &x, &y);
        if (hook_after_key) hook_after_key();
        readouts(x, y, shows);
    } while (key != 'q');
}
