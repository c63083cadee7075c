// Font 3: the stroked sans-serif font, drawn as line segments through line().
#include <cstdlib>
#include <cstring>

#include "display/fonts.h"
#include "display/graphics.h"

// Base units, y down from the top of the character cell: capitals, digits and ascenders
// span y 5..26 (baseline 26), the x-height is at 12 and descenders reach 31. Every x is
// even: the title is drawn at half width, where two units make one pixel, so each point
// lands on a whole pixel. Strokes are two pixels thick across and down (see stroke()) and
// outlines run clockwise, so the ink lies inside them; round corners are cut by one pixel
// across and one unit down. Glyphs start two units right of their origin, but for T,
// whose crossbar starts at it. Digits share one advance.
struct stroke_glyph {
    int advance;      /* pen movement in base units, side bearings included */
    const char *path; /* polylines "x,y x,y ...", '|' lifts the pen */
};

// Characters 32..126.
// clang-format off
static const stroke_glyph glyphs[95] = {
    {10, ""}, // space
    {8, "2,20 2,5 | 2,26 2,25"}, // !
    {14, "2,8 2,5 | 8,8 8,5"}, // "
    {20, "6,24 6,9 | 12,24 12,9 | 2,12 16,12 | 16,20 2,20"}, // #
    {16, "10,18 2,13 2,6 4,5 10,5 12,6 12,7 | 12,18 12,25 10,26 4,26 2,25 2,24 | 6,5 6,3 | 6,28 6,26"}, // $
    {20, "8,6 8,9 6,10 4,10 2,9 2,6 4,5 6,5 8,6 | 16,5 4,26 | 16,22 16,25 14,26 12,26 10,25 10,22 12,21 14,21 16,22"}, // %
    {20, "14,26 4,13 4,7 6,5 10,5 12,7 12,10 4,17 4,25 | 14,20 10,26 6,26 4,25"}, // &
    {8, "2,8 2,5"}, // '
    {12, "6,31 2,28 2,7 6,4"}, // (
    {12, "4,4 8,7 8,28 4,31"}, // )
    {20, "8,17 8,9 | 4,10 16,16 | 16,10 4,16"}, // *
    {20, "8,23 8,15 | 2,19 16,19"}, // +
    {10, "2,28 4,26 4,25"}, // ,
    {12, "2,19 8,19"}, // -
    {8, "2,26 2,25"}, // .
    {16, "12,5 4,26"}, // /
    {16, "12,6 12,25 10,26 4,26 2,25 2,6 4,5 10,5 12,6"}, // 0
    {16, "2,8 6,5 8,5 8,26"}, // 1
    {16, "2,7 2,6 4,5 10,5 12,6 12,13 4,24 4,26 | 12,26 2,26"}, // 2
    {16, "2,7 2,6 4,5 10,5 12,6 12,14 10,15 | 6,15 10,15 12,16 12,25 10,26 4,26 2,25 2,24"}, // 3
    {16, "10,26 10,5 4,18 4,20 | 12,20 2,20"}, // 4
    {16, "2,14 2,5 12,5 | 2,14 10,14 12,15 12,25 10,26 4,26 2,25 2,24"}, // 5
    {16, "2,25 2,6 4,5 10,5 12,6 12,7 | 2,15 10,15 12,16 12,25 10,26 4,26 2,25"}, // 6
    {16, "2,5 12,5 12,8 6,26"}, // 7
    {16, "4,15 2,14 2,6 4,5 10,5 12,6 12,14 10,15 4,15 | 10,15 12,16 12,25 10,26 4,26 2,25 2,16 4,15"}, // 8
    {16, "12,6 12,25 10,26 4,26 2,25 2,24 | 12,16 4,16 2,15 2,6 4,5 10,5 12,6"}, // 9
    {8, "2,13 2,12 | 2,26 2,25"}, // :
    {10, "4,13 4,12 | 2,28 4,26 4,25"}, // ;
    {16, "12,14 4,19 12,24"}, // <
    {16, "2,16 12,16 | 12,22 2,22"}, // =
    {16, "2,24 10,19 2,14"}, // >
    {16, "2,7 2,6 4,5 10,5 12,6 12,13 8,16 8,20 | 6,26 6,25"}, // ?
    {24, "20,26 4,26 2,25 2,6 4,5 18,5 20,6 20,22 10,22 8,21 8,13 10,12 16,12 16,22"}, // @
    {16, "2,26 2,6 4,5 10,5 12,6 12,26 | 2,15 12,15"}, // A
    {16, "2,26 2,5 10,5 12,6 12,14 10,15 2,15 | 10,15 12,16 12,25 10,26 2,26"}, // B
    {16, "12,24 12,25 10,26 4,26 2,25 2,6 4,5 10,5 12,6 12,7"}, // C
    {16, "2,26 2,5 8,5 12,8 12,23 8,26 2,26"}, // D
    {16, "12,26 2,26 2,5 12,5 | 2,15 10,15"}, // E
    {16, "2,26 2,5 12,5 | 2,15 10,15"}, // F
    {16, "8,16 12,16 12,25 10,26 4,26 2,25 2,6 4,5 10,5 12,6 12,7"}, // G
    {16, "2,26 2,5 | 12,5 12,26 | 2,15 12,15"}, // H
    {8, "2,26 2,5"}, // I
    {16, "12,5 12,25 10,26 4,26 2,25 2,22"}, // J
    {16, "2,26 2,5 | 12,5 4,17 | 6,14 12,26"}, // K
    {16, "12,26 2,26 2,5"}, // L
    {20, "2,26 2,5 4,5 8,17 10,17 14,5 16,5 16,26"}, // M
    {16, "2,26 2,5 4,5 12,26 | 12,5 12,26"}, // N
    {18, "14,6 14,25 12,26 4,26 2,25 2,6 4,5 12,5 14,6"}, // O
    {16, "2,26 2,5 10,5 12,6 12,15 10,16 2,16"}, // P
    {18, "14,6 14,25 12,26 4,26 2,25 2,6 4,5 12,5 14,6 | 8,21 14,28"}, // Q
    {16, "2,26 2,5 10,5 12,6 12,15 10,16 2,16 | 8,16 12,26"}, // R
    {16, "10,18 2,13 2,6 4,5 10,5 12,6 12,7 | 12,18 12,25 10,26 4,26 2,25 2,24"}, // S
    {18, "0,5 14,5 | 6,26 6,5"}, // T
    {16, "12,5 12,25 10,26 4,26 2,25 2,5"}, // U
    {16, "12,5 12,17 8,26 6,26 2,17 2,5"}, // V
    {20, "16,5 16,26 14,26 10,16 8,16 4,26 2,26 2,5"}, // W
    {16, "2,12 2,5 | 4,12 12,19 12,26 | 12,5 12,12 4,19 | 2,26 2,19"}, // X
    {16, "2,10 2,5 | 4,10 8,16 8,26 | 12,5 12,10 8,16"}, // Y
    {16, "2,5 12,5 12,6 4,25 4,26 | 12,26 2,26"}, // Z
    {12, "8,31 2,31 2,4 8,4"}, // [
    {16, "4,5 12,26"}, // backslash
    {12, "2,4 8,4 8,31 2,31"}, // ]
    {16, "2,10 6,5 8,5 12,10"}, // ^
    {16, "12,31 2,31"}, // _
    {10, "4,8 2,5"}, // `
    {16, "2,14 2,13 4,12 10,12 12,13 12,26 4,26 2,25 2,20 4,19 12,19"}, // a
    {16, "2,26 2,5 | 2,12 10,12 12,13 12,25 10,26 2,26"}, // b
    {16, "12,24 12,25 10,26 4,26 2,25 2,13 4,12 10,12 12,13 12,14"}, // c
    {16, "12,5 12,26 4,26 2,25 2,13 4,12 12,12"}, // d
    {16, "12,25 10,26 4,26 2,25 2,13 4,12 10,12 12,13 12,19 2,19"}, // e
    {14, "4,26 4,6 6,5 8,5 10,6 10,7 | 2,12 10,12"}, // f
    {16, "12,26 4,26 2,25 2,13 4,12 12,12 12,30 10,31 4,31 2,30 2,29"}, // g
    {16, "2,26 2,5 | 2,12 10,12 12,13 12,26"}, // h
    {8, "2,26 2,12 | 2,9 2,8"}, // i
    {12, "8,12 8,30 6,31 2,31 | 8,8 8,9"}, // j
    {16, "2,26 2,5 | 12,12 4,20 | 6,18 12,26"}, // k
    {8, "2,26 2,5"}, // l
    {24, "2,26 2,12 10,12 12,13 12,26 | 12,12 18,12 20,13 20,26"}, // m
    {16, "2,26 2,12 10,12 12,13 12,26"}, // n
    {16, "12,13 12,25 10,26 4,26 2,25 2,13 4,12 10,12 12,13"}, // o
    {16, "2,31 2,12 10,12 12,13 12,25 10,26 2,26"}, // p
    {16, "12,12 12,31 | 12,26 4,26 2,25 2,13 4,12 12,12"}, // q
    {14, "2,26 2,12 8,12 10,13 10,14"}, // r
    {14, "8,21 2,17 2,13 4,12 8,12 10,13 | 10,21 10,25 8,26 4,26 2,25"}, // s
    {14, "10,26 6,26 4,25 4,7 | 2,12 10,12"}, // t
    {16, "12,12 12,26 4,26 2,25 2,12"}, // u
    {16, "12,12 12,17 8,26 6,26 2,17 2,12"}, // v
    {20, "16,12 16,26 14,26 10,18 8,18 4,26 2,26 2,12"}, // w
    {16, "2,15 2,12 | 4,15 12,23 12,26 | 12,12 12,15 4,23 | 2,26 2,23"}, // x
    {16, "12,26 4,26 2,25 2,12 | 12,12 12,30 10,31 4,31 2,30 2,29"}, // y
    {16, "2,12 12,12 12,13 4,25 4,26 | 12,26 2,26"}, // z
    {12, "8,31 6,31 4,30 4,19 2,18 4,17 4,5 6,4 8,4"}, // {
    {8, "2,31 2,4"}, // |
    {12, "2,4 4,4 6,5 6,17 8,18 6,19 6,30 4,31 2,31"}, // }
    {20, "2,20 4,18 6,18 10,20 12,20 14,18"}, // ~
};
// clang-format on

// v * mult / div rounded to the nearest integer (halves up).
static int scale(int v, int mult, int div) {
    long n = 2L * v * mult + div, d = 2L * div;
    return int(n >= 0 ? n / d : -((-n + d - 1) / d));
}

// Reads the point "x,y" at p, blanks before it allowed; returns the position after
// it, or nullptr when no point starts there.
static const char *read_point(const char *p, int *ux, int *uy) {
    char *end;
    long x = std::strtol(p, &end, 10);
    if (end == p || *end != ',') return nullptr;
    const char *q = end + 1;
    long y = std::strtol(q, &end, 10);
    if (end == q) return nullptr;
    *ux = int(x), *uy = int(y);
    return end;
}

// A segment drawn twice, one pixel apart, on its right-hand side as it runs across the
// screen: a steep segment is doubled across, a flat one down or up. Every stroke is two
// pixels thick whichever way it runs, and an outline traced clockwise keeps its ink inside.
static void stroke(int x1, int y1, int x2, int y2) {
    int ox = 0, oy = 0;
    if (std::abs(y2 - y1) >= std::abs(x2 - x1))
        ox = y2 > y1 ? -1 : 1;
    else
        oy = x2 > x1 ? 1 : -1;
    line(x1, y1, x2, y2);
    line(x1 + ox, y1 + oy, x2 + ox, y2 + oy);
}

// Draws one glyph whose origin lies `pen` base units right of the text origin. Every
// point is scaled from the text origin, so rounding never accumulates along the text.
static void draw_glyph(const char *path, int x, int y, int pen, int mx, int dx, int my, int dy) {
    bool down = false; /* the pen is on the paper at (px, py) */
    int px = 0, py = 0;
    for (const char *p = path; *p;) {
        int ux, uy;
        const char *next = read_point(p, &ux, &uy);
        if (!next) { /* '|' lifts the pen; blanks are skipped */
            if (*p == '|') down = false;
            p++;
            continue;
        }
        p = next;
        int sx = x + scale(pen + ux, mx, dx), sy = y + scale(uy, my, dy);
        if (down) stroke(px, py, sx, sy);
        px = sx, py = sy, down = true;
    }
}

// Pairs spaced apart from their advances. T's crossbar starts at its origin, so that a
// text beginning with T begins its ink there; after another glyph it keeps the usual
// bearing. The crossbar reaches over the lower-case letters without ascenders, which move
// in under it.
static int kern(unsigned prev, unsigned ch) {
    if (ch == 'T' && prev != ' ') return 2;
    if (prev == 'T' && ch >= 'a' && ch <= 'z' && !std::strchr("bdfhklt", int(ch))) return -6;
    return 0;
}

void stroke_outtext(int x, int y, const char *text, int multx, int divx, int multy, int divy) {
    int pen = 0;
    unsigned prev = ' ';
    for (const char *p = text; *p; p++) {
        unsigned ch = static_cast<unsigned char>(*p);
        if (ch < 32 || ch > 126) ch = ' '; /* no glyph: advance as a blank */
        const stroke_glyph &g = glyphs[ch - 32];
        pen += kern(prev, ch);
        draw_glyph(g.path, x, y, pen, multx, divx, multy, divy);
        pen += g.advance;
        prev = ch;
    }
}
