// A run with a command line's own keys and pointer: the arrows, Home, End, Page Up and Down,
// h j k l, i, u, Ctrl+R, Ctrl+S, Esc in the picker, and painting with the mouse.
#include <cstdlib>

#include "core/hooks.h"
#include "core/state.h"
#include "display/display.h"
#include "display/graphics.h"
#include "editing/editing.h"
#include "file/file.h"
#include "host/host.h"

enum area { NOWHERE, GRID, PREVIEW };

static bool stroke;        /* a button is held down on the glyph: one undo step until let go */
static int stroke_button;  /* the button that began it */
static area stroke_area;   /* where it began: its moves are read there */
static int last_x, last_y; /* the cell under the pointer at its last event, maybe off the glyph */

// The key of the digit pad a navigation key's extended code stands for, 0 if none.
static int pad_key(int code) {
    switch (code) {
    case 72:
        return '8'; /* up */
    case 80:
        return '2'; /* down */
    case 75:
        return '4'; /* left */
    case 77:
        return '6'; /* right */
    case 71:
        return '7'; /* Home */
    case 79:
        return '1'; /* End */
    case 73:
        return '9'; /* Page Up */
    case 81:
        return '3'; /* Page Down */
    }
    return 0;
}

// h j k l as vi moves: left, down, up, right.
static int vi_key(int read) {
    switch (read) {
    case 'h':
        return '4';
    case 'j':
        return '2';
    case 'k':
        return '8';
    case 'l':
        return '6';
    }
    return 0;
}

static int floor_div(int a, int b) {
    return a >= 0 ? a / b : -((-a + b - 1) / b);
}

// The cell under screen pixel (sx, sy) as read in area a: a grid cell owns its top and left
// lines; the preview has a pixel a cell. May lie off the glyph.
static void cell_in(area a, int sx, int sy, int *cx, int *cy) {
    if (a == GRID) {
        *cx = floor_div(sx - 130, 4), *cy = floor_div(sy, 4);
    } else {
        *cx = sx - 534, *cy = sy - 2;
    }
}

static bool on_glyph(int cx, int cy) {
    return cx >= 0 && cx < font_sizeX && cy >= 0 && cy < font_sizeY;
}

// The part of the screen a press lands on, the glyph's cell under it in (cx, cy).
static area area_of(int sx, int sy, int *cx, int *cy) {
    for (area a : {GRID, PREVIEW}) {
        cell_in(a, sx, sy, cx, cy);
        bool inside = a == GRID ? sx >= 130 && sx < 530 && sy >= 0 && sy < 400
                                : sx >= 534 && sx < 634 && sy >= 2 && sy < 102;
        if (inside && on_glyph(*cx, *cy)) return a;
    }
    return NOWHERE;
}

// The swatch under screen pixel (sx, sy): false if none.
static bool swatch_at(int sx, int sy, int *col, int *row) {
    if (sx < 0 || sx >= 128 || sy < 201 || sy >= 377) return false;
    *col = sx / 8, *row = (sy - 201) / 11;
    return true;
}

static void paint(int cx, int cy) {
    font_size[cx][cy] = stroke_button == 3 ? background_color : choice_color;
    before_pixelput(cx, cy);
    layout_put(cx, cy);
}

// Paints every cell of the line from the last cell to (cx, cy) that is on the glyph, and
// moves the cursor to the last of them; the old cursor cell shows its colour again.
static void paint_to(int cx, int cy, int *x, int *y) {
    int dx = std::abs(cx - last_x), dy = -std::abs(cy - last_y);
    int sx = last_x < cx ? 1 : -1, sy = last_y < cy ? 1 : -1;
    int px = last_x, py = last_y, err = dx + dy;
    before_pixelput(*x, *y);
    for (;;) {
        if (on_glyph(px, py)) paint(px, py), *x = px, *y = py;
        if (px == cx && py == cy) break;
        int e2 = 2 * err;
        if (e2 >= dy) err += dy, px += sx;
        if (e2 <= dx) err += dx, py += sy;
    }
    last_x = cx, last_y = cy;
}

// A swatch clicked outside the picker becomes the drawing colour, as c and then a space
// on it would leave it.
static void take_swatch(int col, int row) {
    record_before_color();
    choice_color = color_table[col][row];
    view_color(choice_color, 1);
}

// A coordinate kept within 4096 pixels of the screen: far enough that every cell a line to
// it crosses on the glyph is the same, near enough that the line's walk stays short and
// cannot overflow.
static int near_screen(int v, int size) {
    return v < -4096 ? -4096 : v > size + 4096 ? size + 4096 : v;
}

static void pointer(int *x, int *y) {
    host_pointer_event e = host_pointer();
    e.x = near_screen(e.x, 640), e.y = near_screen(e.y, 480);
    int cx, cy, col, row;
    if (e.kind == HOST_RELEASE) {
        if (stroke && e.button == stroke_button) stroke = false;
        return;
    }
    if (e.kind == HOST_MOVE) {
        if (!stroke) return;
        cell_in(stroke_area, e.x, e.y, &cx, &cy);
        if (cx != last_x || cy != last_y) paint_to(cx, cy, x, y);
        return;
    }
    if (stroke || (e.button != 1 && e.button != 3)) return;
    if (area a = area_of(e.x, e.y, &cx, &cy)) {
        stroke = true, stroke_button = e.button, stroke_area = a;
        last_x = cx, last_y = cy;
        paint_to(cx, cy, x, y);
    } else if (e.button == 1 && swatch_at(e.x, e.y, &col, &row)) {
        take_swatch(col, row);
    }
}

// i: the colour under the cursor becomes the drawing colour.
static void take_under(int x, int y) {
    choice_color = font_size[x][y];
    view_color(choice_color, 1);
}

static int run_key(int read, int *x, int *y) {
    if (read == HOST_POINTER) {
        pointer(x, y);
        return 0;
    }
    if (stroke) { /* a key ends a stroke: its step is taken before the key acts */
        stroke = false;
        undo_note();
    }
    if (read == 0) {
        int code = getch();
        if (code == HOST_POINTER) return run_key(code, x, y);
        return pad_key(code);
    }
    if (int k = vi_key(read)) return k;
    switch (read) {
    case 'i':
        take_under(*x, *y);
        return 0;
    case 'u':
        undo_back();
        return 0;
    case 18: /* Ctrl+R */
        undo_forward();
        return 0;
    case 19: /* Ctrl+S */
        file_save_key();
        return 0;
    }
    return read;
}

static void after_key() {
    if (!stroke) undo_note();
    file_mark();
}

static int picker_key(int read, int *x, int *y) {
    if (read == HOST_POINTER) {
        host_pointer_event e = host_pointer();
        int col, row;
        if (e.kind != HOST_PRESS || e.button != 1 || !swatch_at(e.x, e.y, &col, &row)) return 0;
        box_eraser(*x, *y);
        *x = col, *y = row;
        return ' ';
    }
    if (read == 27) return PICK_CANCEL; /* Esc */
    if (read == 0) {
        int code = getch();
        if (code == HOST_POINTER) return picker_key(code, x, y);
        return pad_key(code);
    }
    if (int k = vi_key(read)) return k;
    return read;
}

void file_input_reset() {
    stroke = false;
}

void file_input_hooks() {
    file_input_reset();
    hook_key = run_key;
    hook_after_key = after_key;
    hook_picker_key = picker_key;
}
