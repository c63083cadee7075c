// Font 3: the stroked sans-serif font, drawn as line segments through line().
#include <cstdlib>

#include "display/fonts.h"
#include "display/graphics.h"

// Base units, y down from the top of the character cell: capitals, digits and ascenders
// span y 2..23 (baseline 23), the x-height is at 9 and descenders reach 28. Every x is
// even: the title is drawn at half width, where two units make one pixel, so each point
// lands on a whole pixel and the doubled strokes meet without stray pixels. Round letters
// have straight sides and short diagonal corners. Glyphs start two units right of their
// origin, but for T, whose crossbar starts at it. Digits share one advance.
struct stroke_glyph {
    int advance;      /* pen movement in base units, side bearings included */
    const char *path; /* polylines "x,y x,y ...", '|' lifts the pen */
};

// Characters 32..126.
// clang-format off
static const stroke_glyph glyphs[95] = {
    {10, ""}, // space
    {8, "2,2 2,17 | 2,22 2,23"}, // !
    {12, "2,2 2,6 | 6,2 6,6"}, // "
    {18, "4,6 4,20 | 10,6 10,20 | 0,10 14,10 | 0,16 14,16"}, // #
    {16, "10,6 8,4 4,4 2,6 2,10 10,15 10,19 8,21 4,21 2,19 | 6,1 6,24"}, // $
    {18, "2,3 2,7 4,8 6,7 6,3 4,2 2,3 | 12,2 2,23 | 8,18 8,22 10,23 12,22 12,18 10,17 8,18"}, // %
    {18, "12,23 4,12 2,9 2,4 4,2 6,2 8,4 8,9 2,14 2,21 4,23 8,23 12,16"}, // &
    {8, "2,2 2,6"}, // '
    {10, "6,1 4,3 2,7 2,20 4,25 6,27"}, // (
    {10, "2,1 4,3 6,7 6,20 4,25 2,27"}, // )
    {16, "6,6 6,14 | 2,8 10,12 | 10,8 2,12"}, // *
    {16, "2,15 10,15 | 6,11 6,19"}, // +
    {8, "2,21 2,23 0,26"}, // ,
    {14, "2,15 8,15"}, // -
    {8, "2,22 2,23"}, // .
    {16, "10,2 2,23"}, // /
    {16, "10,5 8,2 4,2 2,5 2,20 4,23 8,23 10,20 10,5"}, // 0
    {16, "2,5 6,2 6,23"}, // 1
    {16, "2,5 4,2 8,2 10,5 10,9 2,20 2,23 10,23"}, // 2
    {16, "2,4 4,2 8,2 10,4 10,10 8,12 4,12 | 8,12 10,14 10,21 8,23 4,23 2,21"}, // 3
    {16, "8,23 8,2 2,16 10,16"}, // 4
    {16, "10,2 2,2 2,11 8,11 10,13 10,21 8,23 4,23 2,21"}, // 5
    {16, "10,4 8,2 4,2 2,5 2,20 4,23 8,23 10,20 10,13 8,11 4,11 2,13"}, // 6
    {16, "2,2 10,2 10,5 4,23"}, // 7
    {16, "4,12 2,10 2,4 4,2 8,2 10,4 10,10 8,12 4,12 2,14 2,21 4,23 8,23 10,21 10,14 8,12"}, // 8
    {16, "10,12 8,14 4,14 2,12 2,5 4,2 8,2 10,5 10,20 8,23 4,23 2,21"}, // 9
    {8, "2,11 2,12 | 2,22 2,23"}, // :
    {8, "2,11 2,12 | 2,22 2,23 0,26"}, // ;
    {16, "10,10 2,15 10,20"}, // <
    {16, "2,13 10,13 | 2,17 10,17"}, // =
    {16, "2,10 10,15 2,20"}, // >
    {16, "2,5 4,2 8,2 10,5 10,9 6,13 6,17 | 6,22 6,23"}, // ?
    {18, "10,16 10,9 6,9 4,11 4,14 6,16 10,16 12,14 12,5 10,2 4,2 2,5 2,20 4,23 12,23"}, // @
    {18, "2,23 2,5 4,2 10,2 12,5 12,23 | 2,13 12,13"}, // A
    {18, "2,23 2,2 10,2 12,4 12,10 10,12 2,12 | 10,12 12,14 12,21 10,23 2,23"}, // B
    {18, "12,5 10,2 4,2 2,5 2,20 4,23 10,23 12,20"}, // C
    {18, "2,2 2,23 8,23 12,20 12,5 8,2 2,2"}, // D
    {16, "10,2 2,2 2,23 10,23 | 2,12 8,12"}, // E
    {16, "10,2 2,2 2,23 | 2,12 8,12"}, // F
    {18, "12,5 10,2 4,2 2,5 2,20 4,23 10,23 12,20 12,13 8,13"}, // G
    {18, "2,2 2,23 | 12,2 12,23 | 2,12 12,12"}, // H
    {8, "2,2 2,23"}, // I
    {16, "10,2 10,20 8,23 4,23 2,20"}, // J
    {18, "2,2 2,23 | 12,2 2,14 | 6,11 12,23"}, // K
    {16, "2,2 2,23 10,23"}, // L
    {20, "2,23 2,2 8,14 14,2 14,23"}, // M
    {18, "2,23 2,2 12,23 12,2"}, // N
    {18, "12,5 10,2 4,2 2,5 2,20 4,23 10,23 12,20 12,5"}, // O
    {18, "2,23 2,2 10,2 12,4 12,11 10,13 2,13"}, // P
    {18, "12,5 10,2 4,2 2,5 2,20 4,23 10,23 12,20 12,5 | 8,19 12,25"}, // Q
    {18, "2,23 2,2 10,2 12,4 12,11 10,13 2,13 | 8,13 12,23"}, // R
    {18, "12,5 10,2 4,2 2,5 2,9 12,16 12,20 10,23 4,23 2,20"}, // S
    {12, "0,2 8,2 | 4,2 4,23"}, // T
    {18, "2,2 2,20 4,23 10,23 12,20 12,2"}, // U
    {18, "2,2 2,13 6,23 8,23 12,13 12,2"}, // V
    {20, "2,2 2,23 8,13 14,23 14,2"}, // W
    {18, "2,2 2,6 12,19 12,23 | 12,2 12,6 2,19 2,23"}, // X
    {18, "2,2 2,7 6,12 8,12 12,7 12,2 | 6,12 6,23"}, // Y
    {18, "2,2 12,2 12,4 2,21 2,23 12,23"}, // Z
    {10, "6,1 2,1 2,27 6,27"}, // [
    {16, "2,2 10,23"}, // backslash
    {10, "2,1 6,1 6,27 2,27"}, // ]
    {16, "2,8 6,2 10,8"}, // ^
    {16, "0,27 12,27"}, // _
    {10, "2,2 4,5"}, // `
    {16, "2,11 4,9 8,9 10,11 10,23 | 10,15 4,15 2,17 2,21 4,23 8,23 10,21"}, // a
    {16, "2,2 2,23 | 2,11 4,9 8,9 10,11 10,21 8,23 4,23 2,21"}, // b
    {16, "10,11 8,9 4,9 2,11 2,21 4,23 8,23 10,21"}, // c
    {16, "10,2 10,23 | 10,11 8,9 4,9 2,11 2,21 4,23 8,23 10,21"}, // d
    {16, "2,16 10,16 10,11 8,9 4,9 2,11 2,21 4,23 8,23 10,21"}, // e
    {14, "10,3 8,2 6,2 4,4 4,23 | 0,9 8,9"}, // f
    {16, "10,9 10,26 8,28 4,28 2,26 | 10,11 8,9 4,9 2,11 2,21 4,23 8,23 10,21"}, // g
    {16, "2,2 2,23 | 2,11 4,9 8,9 10,11 10,23"}, // h
    {8, "2,9 2,23 | 2,5 2,6"}, // i
    {12, "6,9 6,26 4,28 2,28 0,27 | 6,5 6,6"}, // j
    {16, "2,2 2,23 | 10,9 2,16 | 4,15 10,23"}, // k
    {8, "2,2 2,23"}, // l
    {24, "2,9 2,23 | 2,11 4,9 8,9 10,11 10,23 | 10,11 12,9 16,9 18,11 18,23"}, // m
    {16, "2,9 2,23 | 2,11 4,9 8,9 10,11 10,23"}, // n
    {16, "10,11 8,9 4,9 2,11 2,21 4,23 8,23 10,21 10,11"}, // o
    {16, "2,9 2,28 | 2,11 4,9 8,9 10,11 10,21 8,23 4,23 2,21"}, // p
    {16, "10,9 10,28 | 10,11 8,9 4,9 2,11 2,21 4,23 8,23 10,21"}, // q
    {14, "2,9 2,23 | 2,12 4,10 6,9 10,9"}, // r
    {12, "8,11 6,9 4,9 2,11 2,13 8,19 8,21 6,23 4,23 2,21"}, // s
    {14, "4,3 4,21 6,23 10,23 | 0,9 8,9"}, // t
    {16, "2,9 2,21 4,23 8,23 10,21 | 10,9 10,23"}, // u
    {16, "2,9 2,15 6,23 10,15 10,9"}, // v
    {20, "2,9 2,23 8,15 14,23 14,9"}, // w
    {16, "2,9 10,23 | 10,9 2,23"}, // x
    {16, "2,9 2,21 4,23 8,23 10,21 | 10,9 10,26 8,28 4,28 2,26"}, // y
    {16, "2,9 10,9 2,23 10,23"}, // z
    {12, "8,1 6,2 4,4 4,12 2,14 4,16 4,25 6,27 8,27"}, // {
    {8, "2,1 2,28"}, // |
    {12, "2,1 4,2 6,4 6,12 8,14 6,16 6,25 4,27 2,27"}, // }
    {16, "2,15 4,13 6,13 8,16 10,16 12,14"}, // ~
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

// Draws one glyph whose origin lies `pen` base units right of the text origin. Every
// point is scaled from the text origin, so rounding never accumulates along the text.
// Each segment is drawn twice, one pixel apart, for a two-pixel vertical stroke.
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
        if (down) {
            line(px, py, sx, sy);
            line(px + 1, py, sx + 1, sy);
        }
        px = sx, py = sy, down = true;
    }
}

void stroke_outtext(int x, int y, const char *text, int multx, int divx, int multy, int divy) {
    int pen = 0;
    for (const char *p = text; *p; p++) {
        unsigned ch = static_cast<unsigned char>(*p);
        if (ch < 32 || ch > 126) ch = ' '; /* no glyph: advance as a blank */
        const stroke_glyph &g = glyphs[ch - 32];
        draw_glyph(g.path, x, y, pen, multx, divx, multy, divy);
        pen += g.advance;
    }
}
