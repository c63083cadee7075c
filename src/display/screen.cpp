// The editing screen, drawn once in full; later drawing overwrites earlier where they meet.
#include "core/state.h"
#include "display/display.h"
#include "display/graphics.h"

// Paints the whole editing screen from the shared state at fixed pixel positions, so the graphics
// mode, glyph size and glyph must be set before screen_make runs. The boxes depend on their order:
// title_box leaves colour 255 and the bitmap font for those after it, and edit_grid returns to 255
// when done. Besides drawing, swatch_grid fills the color_table that choose_color reads.
static void title_box() {
    setcolor(255);
    rectangle(0, 0, 128, 199);
    settextstyle(3, 0, 0);
    setusercharsize(1, 2, 3, 1);
    outtextxy(30, 0, "Tessaglyph");
    settextstyle(0, 0, 1);
    outtextxy(35, 110, "Ver. 1.0");
    outtextxy(10, 150, "(C) Tessaglyph");
    outtextxy(23, 160, "authors, 2026");
}

static void swatch_grid() {
    for (int k = 0; k <= 16; k++) {
        line(0, 201 + 11 * k, 128, 201 + 11 * k);
        line(8 * k, 201, 8 * k, 377);
    }
    for (int c = 0; c < 16; c++)
        for (int r = 0; r < 16; r++) {
            // Column c, row r holds index c * 16 + r, so choose_color finds a colour's cell by /
            // 16 and % 16: 37 is column 2, row 5, filled inside its grid lines at x 17-23, y
            // 257-266.
            setfillstyle(1, c * 16 + r);
            color_table[c][r] = uint8_t(c * 16 + r);
            bar(8 * c + 1, 202 + 11 * r, 8 * c + 7, 211 + 11 * r);
        }
    rectangle(0, 379, 128, 404);
    rectangle(0, 406, 128, 479);
    outtextxy(40, 435, "NO USE");
}

// Every grid line in 254, then every fifth from the top-left in 255.
static void edit_grid() {
    int X = font_sizeX, Y = font_sizeY;
    rectangle(130, 0, 530, 400);
    setcolor(254);
    for (int k = 0; k <= X; k++) line(130 + 4 * k, 0, 130 + 4 * k, 4 * Y);
    for (int k = 0; k <= Y; k++) line(130, 4 * k, 130 + 4 * X, 4 * k);
    // Must follow the 254 pass, which would otherwise cover these lines; a width of 12 puts them
    // at x 130, 150 and 170.
    setcolor(255);
    for (int k = 0; k <= X; k += 5) line(130 + 4 * k, 0, 130 + 4 * k, 4 * Y);
    for (int k = 0; k <= Y; k += 5) line(130, 4 * k, 130 + 4 * X, 4 * k);
}

static void size_box() {
    rectangle(130, 402, 530, 433);
    setcolor(255);
    outtextxy(132, 404, "Max X size =");
    int_put(font_sizeX, 236, 404);
    outtextxy(132, 414, "Max Y size =");
    int_put(font_sizeY, 236, 414);
    outtextxy(132, 424, "Tab = 1");
    outtextxy(300, 404, "Current X coordinate = 1");
    outtextxy(300, 414, "Current Y coordinate = 1");
    outtextxy(300, 424, "File Name = NONAME.TSG");
}

static void color_box() {
    rectangle(130, 435, 530, 479);
    outtextxy(132, 437, "Current cursor color =");
    int_put(font_size[0][0], 316, 437);
    outtextxy(132, 447, "Current color =");
    // Numbers start one blank after their label, here 132 + 15 * 8 + 8 = 260; view_color erases
    // and rewrites at this same spot.
    int_put(choice_color, 260, 447);
    outtextxy(132, 457, "Before color =");
    int_put(before_color, 252, 457);
    outtextxy(132, 467, "Current background color =");
    int_put(background_color, 348, 467);
    outtextxy(350, 437, "File Name = NONAME.COL");
}

static void help_box() {
    static const char *const help[13] = {
        "8:Up",    "2:Down",  "4:Left",  "6:Right",     "7:U & L",  "9:U & R",  "1:D & L",
        "3:D & R", "c:Color", "d:Clear", "p:B-G Color", "e:Eraser", "Space:put"};
    rectangle(532, 105, 635, 479);
    for (int n = 0; n < 13; n++) outtextxy(534, 107 + 10 * n, help[n]);
}

void screen_make() {
    title_box();
    swatch_grid();
    edit_grid();
    size_box();
    color_box();
    help_box();
    rectangle(532, 0, 635, 103);
    // One pixel outside the preview that layout_put draws from (534, 2); at 100x100 it ends at
    // (634, 102), still within the outer frame.
    rectangle(533, 1, 534 + font_sizeX, 2 + font_sizeY);
}
