// The colour picker: a frame moved over the swatch grid, a live sample and readout.
#include "core/hooks.h"
#include "core/state.h"
#include "display/display.h"
#include "display/graphics.h"
#include "editing/editing.h"

void box_eraser(int x, int y) {
    setcolor(255);
    rectangle(8 * x, 201 + 11 * y, 8 * x + 8, 212 + 11 * y);
}

void view_color(uint8_t choice, int be) {
    setfillstyle(1, choice);
    bar(2, 381, 126, 402);
    setfillstyle(1, 0);
    setcolor(255);
    if (be == 1) {
        bar(260, 447, 282, 453);
        int_put(choice, 260, 447);
    } else {
        bar(348, 467, 370, 473);
        int_put(choice, 348, 467);
    }
}

// Shows the former drawing colour.
static void show_before_color() {
    setfillstyle(1, 0);
    setcolor(255);
    bar(252, 457, 274, 463);
    int_put(before_color, 252, 457);
}

// Records the drawing colour as the former one and shows it.
void record_before_color() {
    before_color = choice_color;
    show_before_color();
}

// Only 8, 2, 4 and 6 move the frame, one swatch, never off the grid.
static void picker_move(char key, int *x, int *y) {
    switch (key) {
    case '8':
        box_eraser(*x, *y);
        if (*y - 1 >= 0) --*y;
        break;
    case '2':
        box_eraser(*x, *y);
        if (*y + 1 <= 15) ++*y;
        break;
    case '4':
        box_eraser(*x, *y);
        if (*x - 1 >= 0) --*x;
        break;
    case '6':
        box_eraser(*x, *y);
        if (*x + 1 <= 15) ++*x;
        break;
    }
}

// The picker left with nothing changed: the frame gone, the sample, the readout and the
// former colour as they were before it opened.
static int cancel(int x, int y, int be, uint8_t was, uint8_t was_before) {
    box_eraser(x, y);
    view_color(was, be);
    if (be == 1) before_color = was_before, show_before_color();
    return -1;
}

// The colour chosen, or -1 when the picker was left with nothing changed (a run's own key).
int choose_color(int be) {
    uint8_t was = be == 1 ? choice_color : background_color, was_before = before_color;
    if (be == 1) record_before_color();
    int x = choice_color / 16, y = choice_color % 16;
    uint8_t choice;
    char key;
    do {
        setcolor(1);
        rectangle(8 * x, 201 + 11 * y, 8 * x + 8, 212 + 11 * y);
        int read = getch();
        if (hook_picker_key) read = hook_picker_key(read, &x, &y);
        if (read == PICK_CANCEL) return cancel(x, y, be, was, was_before);
        key = char(read);
        picker_move(key, &x, &y);
        choice = color_table[x][y];
        view_color(choice, be);
    } while (key != ' ');
    box_eraser(x, y);
    return choice;
}
