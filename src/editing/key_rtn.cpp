// The editing loop: cursor mark, one key, its command, the three readouts.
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

// Fills the whole glyph with the background colour, column by column.
void glyph_fill() {
    setfillstyle(1, background_color);
    for (int i = 0; i < font_sizeX; i++)
        for (int j = 0; j < font_sizeY; j++) {
            font_size[i][j] = background_color;
            bar(131 + 4 * i, 1 + 4 * j, 133 + 4 * i, 3 + 4 * j);
            layout_put(i, j);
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
    case 'c':
        choice_color = uint8_t(choose_color(1));
        break;
    case 'p':
        background();
        break;
    }
}

static void readouts(int x, int y) {
    setfillstyle(1, 0);
    bar(484, 404, 506, 410);
    int_put(x + 1, 484, 404);
    bar(484, 414, 506, 420);
    int_put(y + 1, 484, 414);
    bar(316, 437, 338, 443);
    int_put(font_size[x][y], 316, 437);
}

void key_rtn() {
    int x = 0, y = 0;
    char key;
    do {
        setfillstyle(1, 253);
        bar(131 + 4 * x, 1 + 4 * y, 133 + 4 * x, 3 + 4 * y);
        key = char(getch());
        command(key, &x, &y);
        readouts(x, y);
    } while (key != 'q');
}
