// The 8x8 font's contact sheet: every character at 1x, as text and in sample lines, and at
// 4x on its 8x8 cell, drawn through outtextxy and written as a PPM image.
//   ./build/tests/tg_font_sheet sheet.ppm && /usr/bin/convert sheet.ppm docs/font.png
#include <cstdio>

#include "display/display.h"
#include "display/graphics.h"

constexpr int SHEET_W = 632, SHEET_H = 416;
constexpr int INK = 15, LABEL = 7, CELL = 8, SPARE = 19; /* default palette: white, greys */

// The 16 characters of sheet row r (32 + 16r onwards) as text.
static void row_text(int r, char *text) {
    for (int i = 0; i < 16; i++) text[i] = char(32 + 16 * r + i);
    text[16] = 0;
}

static void label(int x, int y, int r) {
    char text[8];
    std::snprintf(text, sizeof text, "%X_", 2 + r);
    setcolor(LABEL);
    outtextxy(x, y, text);
}

static void small_characters() {
    setcolor(LABEL);
    outtextxy(8, 6, "1x: characters 32-127 as text");
    for (int r = 0; r < 6; r++) {
        char text[17];
        row_text(r, text);
        label(8, 22 + 12 * r, r);
        setcolor(INK);
        outtextxy(40, 22 + 12 * r, text);
    }
    static const char *const samples[] = {
        "Current background color = 255", "p:B-G Color  e:Eraser  Space:put",
        "Max X size = 100  Tab = 1",      "File Name = NONAME.TSG",
        "(C) Tessaglyph authors, 2026",   "The quick brown fox jumps over the lazy dog.",
        "THE QUICK BROWN FOX, 0123456789"};
    for (int n = 0; n < 7; n++) outtextxy(200, 22 + 12 * n, samples[n]);
}

// Each glyph at 4x on its cell: columns 0-6 and rows 0-6 in one grey, column 7 and row 7
// in a darker one, so what leaves the last column or the bottom row shows.
static void large_characters() {
    setcolor(LABEL);
    outtextxy(8, 116, "4x: each character on its 8x8 cell");
    for (int n = 0; n < 96; n++) {
        int x = 40 + 36 * (n % 16), y = 132 + 47 * (n / 16);
        setfillstyle(1, SPARE);
        bar(x, y, x + 31, y + 31);
        setfillstyle(1, CELL);
        bar(x, y, x + 27, y + 27);
        char code[4];
        std::snprintf(code, sizeof code, "%d", 32 + n);
        setcolor(LABEL);
        outtextxy(x + 4, y + 35, code);
        char text[2] = {char(32 + n), 0};
        setcolor(INK);
        settextstyle(0, 0, 4);
        outtextxy(x, y, text);
        settextstyle(0, 0, 1);
    }
    for (int r = 0; r < 6; r++) label(8, 144 + 47 * r, r);
}

static bool write_ppm(const char *path) {
    FILE *f = std::fopen(path, "wb");
    if (!f) return false;
    std::fprintf(f, "P6\n%d %d\n255\n", SHEET_W, SHEET_H);
    for (int y = 0; y < SHEET_H; y++)
        for (int x = 0; x < SHEET_W; x++)
            for (int k = 0; k < 3; k++) {
                int v = gfx_palette[gfx_screen[y][x]][k];
                std::fputc((v << 2) | (v >> 4), f);
            }
    return std::fclose(f) == 0;
}

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUT.ppm\n", argv[0]);
        return 2;
    }
    init_card();
    small_characters();
    large_characters();
    if (!write_ppm(argv[1])) {
        std::perror(argv[1]);
        return 1;
    }
    return 0;
}
