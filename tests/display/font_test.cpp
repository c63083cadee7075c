// The two fonts, drawn through outtextxy: the 8x8 bitmap font and the stroked title font.
#include <algorithm>
#include <bit>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

#include "display/fonts.h"
#include "display/graphics.h"
#include "support.h"

namespace {

struct extent {
    int l, t, r, b; /* inclusive bounding box of the inked pixels */
    int n;          /* inked pixels */
};

// Bounding box of every pixel that is not colour 0.
extent inked() {
    extent e = {GFX_W, GFX_H, -1, -1, 0};
    for (int y = 0; y < GFX_H; y++)
        for (int x = 0; x < GFX_W; x++) {
            if (!gfx_screen[y][x]) continue;
            e.n++;
            if (x < e.l) e.l = x;
            if (x > e.r) e.r = x;
            if (y < e.t) e.t = y;
            if (y > e.b) e.b = y;
        }
    return e;
}

int pixels_of(int c) {
    int n = 0;
    for (int y = 0; y < GFX_H; y++)
        for (int x = 0; x < GFX_W; x++) n += gfx_screen[y][x] == c;
    return n;
}

// Pixels in which two glyphs of the 8x8 font differ.
int glyph_distance(char a, char b) {
    int d = 0;
    for (int row = 0; row < 8; row++)
        d += std::popcount(unsigned(font8x8[a - 32][row] ^ font8x8[b - 32][row]));
    return d;
}

class FontBitmap : public Clean {
  protected:
    void SetUp() override {
        Clean::SetUp();
        tg_graphics();
        settextstyle(0, 0, 1);
    }
};

class FontStroke : public Clean {
  protected:
    void SetUp() override {
        Clean::SetUp();
        tg_graphics();
        settextstyle(3, 0, 0);
    }
    // Draws text at (100, 100) with the given user scale and returns its ink.
    extent draw(const char *text, int mx, int dx, int my, int dy) {
        cleardevice();
        setusercharsize(mx, dx, my, dy);
        outtextxy(100, 100, text);
        return inked();
    }
};

// A readout box 23 wide and 7 high wipes three digits completely, or a minus sign and two
// digits, so the digits and the minus sign leave their last column and bottom row blank.
TEST_F(FontBitmap, ThreeDigitsFitTheReadoutBox) {
    setcolor(255);
    for (char c : std::string("0123456789-")) {
        char text[4] = {c, c, c, 0};
        cleardevice();
        outtextxy(316, 437, text);
        setfillstyle(1, 0);
        bar(316, 437, 338, 443);
        EXPECT_EQ(inked().n, 0) << "'" << c << "'";
    }
}

// Glyphs are at most seven pixels wide, so neighbours in a text never touch.
TEST_F(FontBitmap, EveryGlyphLeavesItsLastColumnBlank) {
    for (int c = 32; c < 128; c++)
        for (int row = 0; row < 8; row++)
            EXPECT_EQ(font8x8[c - 32][row] & 1, 0) << "character " << c << " row " << row;
}

TEST_F(FontBitmap, EveryPrintableCharacterHasInk) {
    setcolor(255);
    for (int c = 33; c < 128; c++) {
        char text[2] = {char(c), 0};
        cleardevice();
        outtextxy(8, 8, text);
        EXPECT_GT(inked().n, 1) << "character " << c;
    }
    cleardevice();
    outtextxy(8, 8, " ");
    EXPECT_EQ(inked().n, 0);
}

// Each character's bits land in its own 8-pixel cell, bit 7 leftmost and row 0 on top,
// in the drawing colour, with the background left as it was.
TEST_F(FontBitmap, TextAdvancesEightPixelsOverAnUntouchedBackground) {
    const char *text = "Max X = 1;g";
    const int x0 = 132, y0 = 404, n = int(std::strlen(text));
    setfillstyle(1, 7);
    bar(x0, y0, x0 + 8 * n + 7, y0 + 7);
    setcolor(255);
    outtextxy(x0, y0, text);
    for (int i = 0; i < n; i++)
        for (int row = 0; row < 8; row++)
            for (int col = 0; col < 8; col++) {
                bool ink = font8x8[text[i] - 32][row] & (0x80 >> col);
                ASSERT_EQ(px(x0 + 8 * i + col, y0 + row), ink ? 255 : 7)
                    << "'" << text[i] << "' row " << row << " column " << col;
            }
    EXPECT_EQ(px(x0 + 8 * n, y0), 7);
}

// Digits must read apart from each other and from the letters they resemble.
TEST_F(FontBitmap, DigitsHaveDistinctShapes) {
    for (char a = '0'; a <= '9'; a++)
        for (char b = char(a + 1); b <= '9'; b++)
            EXPECT_GE(glyph_distance(a, b), 3) << a << " and " << b;
    const char look_alikes[][2] = {{'0', 'O'}, {'1', 'l'}, {'1', 'I'}, {'l', 'I'}, {'2', 'Z'},
                                   {'5', 'S'}, {'8', 'B'}, {'9', 'g'}, {'0', 'D'}};
    for (const auto &p : look_alikes)
        EXPECT_GE(glyph_distance(p[0], p[1]), 3) << p[0] << " and " << p[1];
}

// Only the tails of lower-case g, j, p, q and y go below the line that capitals, digits and
// the other letters stand on (row 6); otherwise p reads as P and g as 9.
TEST_F(FontBitmap, OnlyDescendersGoBelowTheLine) {
    for (int c = 33; c < 127; c++) {
        if (!std::isalnum(c)) continue;
        bool below = font8x8[c - 32][7] != 0;
        EXPECT_EQ(below, std::strchr("gjpqy", c) != nullptr) << "'" << char(c) << "'";
    }
}

// Capitals and digits fill rows 0-6; lower case has a 5-row x-height (rows 2-6), with
// ascenders from row 0 (t from row 1) and descenders down to row 7.
TEST_F(FontBitmap, LettersAndDigitsKeepTheirHeights) {
    struct {
        const char *chars;
        int top, bottom; /* first and last row with ink */
    } heights[] = {{"ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789", 0, 6},
                   {"acemnorsuvwxz", 2, 6},
                   {"bdfhikl", 0, 6},
                   {"t", 1, 6},
                   {"gpqy", 2, 7},
                   {"j", 0, 7}};
    for (const auto &h : heights)
        for (const char *p = h.chars; *p; p++) {
            int top = -1, bottom = -1;
            for (int row = 0; row < 8; row++)
                if (font8x8[*p - 32][row]) {
                    if (top < 0) top = row;
                    bottom = row;
                }
            EXPECT_EQ(top, h.top) << "'" << *p << "'";
            EXPECT_EQ(bottom, h.bottom) << "'" << *p << "'";
        }
}

// Strokes are two pixels wide, so that letters read at 1x: no row of a glyph holds a lone
// pixel, but for the thin strokes of #, * and ~, the middle strokes of M, W, m and w, the
// tail of Q and the point of the house's roof.
TEST_F(FontBitmap, StrokesAreTwoPixelsWide) {
    for (int c = 33; c < 128; c++) {
        if (std::strchr("#*~MWmwQ", c)) continue;
        for (int row = c == 127 ? 1 : 0; row < 8; row++) {
            unsigned bits = font8x8[c - 32][row];
            unsigned lone = bits & ~(bits << 1) & ~(bits >> 1);
            EXPECT_EQ(lone, 0u) << "character " << c << " row " << row;
        }
    }
}

// Glyphs keep to columns 0-5, so two blank columns part neighbours and a word's letters
// are evenly spaced; only a few shapes need a seventh column.
TEST_F(FontBitmap, GlyphsAreSixPixelsWideButWhereTheShapeNeedsSeven) {
    for (int c = 33; c < 128; c++) {
        unsigned cols = 0;
        for (int row = 0; row < 8; row++) cols |= font8x8[c - 32][row];
        bool wide = std::strchr("MWmwVvQ&*", c) || c == 127;
        EXPECT_EQ(cols & (wide ? 0x01u : 0x03u), 0u) << "character " << c;
    }
}

// Ink columns of a glyph row, as the width from its leftmost to its rightmost pixel.
int row_span(char c, int row) {
    unsigned bits = font8x8[c - 32][row];
    if (!bits) return 0;
    return std::countl_zero(uint8_t(bits & -bits)) - std::countl_zero(uint8_t(bits)) + 1;
}

// V and v narrow to a point over three rows or more, where U and u only round their last
// row, so that "7:U & L" does not read as V.
TEST_F(FontBitmap, VComesToAPointWhereUStaysRound) {
    for (char c : std::string("VvUu")) {
        int top = c < 'a' ? 0 : 2, narrower = 0;
        for (int row = top + 1; row < 7; row++) narrower += row_span(c, row) < row_span(c, top);
        if (c == 'V' || c == 'v')
            EXPECT_GE(narrower, 3) << "'" << c << "'";
        else
            EXPECT_EQ(narrower, 1) << "'" << c << "'";
    }
}

// The zero carries a slash inside its counter, the letter O an empty one: "color = 0" must
// not read as the letter.
TEST_F(FontBitmap, ZeroIsSlashedAndOIsNot) {
    auto inside = [](char c, int row) { /* ink between the two sides of a round row */
                                        unsigned bits = font8x8[c - 32][row];
                                        return (bits & 0x30) !=
                                               0; /* columns 2 and 3, between the two-pixel sides */
    };
    for (int row = 2; row <= 4; row++) {
        EXPECT_TRUE(inside('0', row)) << "row " << row;
        EXPECT_FALSE(inside('O', row)) << "row " << row;
    }
}

// The editor's title, written from (30, 0) at half width and three times the height as the
// layout does: centred across the inside of its box (x 1-127), and as far below the frame
// as it stands above "Ver. 1.0" at y = 110.
TEST_F(FontStroke, TitleIsCentredInItsBox) {
    setusercharsize(1, 2, 3, 1);
    setcolor(255);
    outtextxy(30, 0, "Tessaglyph");
    extent e = inked();
    int left = e.l - 1, right = 127 - e.r;      /* blank columns between the ink and the frame */
    int above = e.t - 1, below = 110 - e.b - 1; /* blank rows under the frame, over "Ver." */
    EXPECT_GE(e.l, 30);
    EXPECT_LE(std::abs(left - right), 2) << "margins " << left << " and " << right;
    EXPECT_GE(above, 8);
    EXPECT_LE(std::abs(above - below), 3) << above << " rows above, " << below << " below";
    EXPECT_GE(e.r - e.l + 1, 60);
    EXPECT_GE(e.b - e.t + 1, 70);
    EXPECT_EQ(pixels_of(255), e.n);
    EXPECT_GT(e.n, 1000);
    EXPECT_LT(e.n, 4000);
}

// Strokes are two pixels thick both ways, at the title's size and twice it: every pixel of
// ink lies in a 2x2 square of ink (no hairline, no stray pixel where strokes join), and no
// column holds a run of one or three, the marks of a hairline bar and of a bar thickened
// by the corners beside it.
TEST_F(FontStroke, TitleStrokesAreTwoPixelsThick) {
    setcolor(255);
    for (int k : {1, 2}) {
        draw("Tessaglyph", k, 2, 3 * k, 1);
        auto ink = [](int x, int y) { return px(x, y) != 0; };
        for (int y = 1; y < GFX_H - 1; y++)
            for (int x = 1; x < GFX_W - 1; x++) {
                if (!ink(x, y)) continue;
                bool square = false;
                for (int dy : {-1, 0})
                    for (int dx : {-1, 0})
                        square |= ink(x + dx, y + dy) && ink(x + dx + 1, y + dy) &&
                                  ink(x + dx, y + dy + 1) && ink(x + dx + 1, y + dy + 1);
                ASSERT_TRUE(square) << "size " << k << ": (" << x << ", " << y << ")";
            }
        for (int x = 0; x < GFX_W; x++)
            for (int y = 0, run = 0; y <= GFX_H; y++) {
                if (y < GFX_H && ink(x, y)) {
                    run++;
                    continue;
                }
                EXPECT_TRUE(run != 1 && run != 3) << "size " << k << ": a run of " << run
                                                  << " ending at (" << x << ", " << y << ")";
                run = 0;
            }
    }
}

// The title's T reads as a T: a crossbar two rows thick that overhangs the two-pixel stem
// by the same amount on each side, three pixels at least.
TEST_F(FontStroke, TitleTHasAWideEvenCrossbar) {
    setcolor(255);
    extent t = draw("T", 1, 2, 3, 1);
    auto row_ink = [](int y, int *l, int *r) {
        *l = GFX_W, *r = -1;
        for (int x = 0; x < GFX_W; x++)
            if (px(x, y)) *l = std::min(*l, x), *r = std::max(*r, x);
    };
    int bar_l, bar_r, stem_l, stem_r, l, r;
    row_ink(t.t, &bar_l, &bar_r);
    row_ink(t.t + 1, &l, &r);
    EXPECT_TRUE(l == bar_l && r == bar_r) << "the crossbar's second row";
    row_ink(t.t + 2, &stem_l, &stem_r);
    EXPECT_EQ(stem_r - stem_l + 1, 2);
    EXPECT_EQ(stem_l - bar_l, bar_r - stem_r);
    EXPECT_GE(stem_l - bar_l, 3);
    for (int y = t.t + 2; y <= t.b; y++) {
        row_ink(y, &l, &r);
        ASSERT_TRUE(l == stem_l && r == stem_r) << "row " << y;
    }
}

// Lower-case letters without ascenders move in under the T's crossbar, as in the title;
// capitals and ascenders keep clear of it, by two blank columns at the title's size.
TEST_F(FontStroke, OnlyShortLettersTuckUnderT) {
    setcolor(255);
    extent t = draw("T", 1, 2, 3, 1);
    static uint8_t alone[GFX_H][GFX_W];
    std::memcpy(alone, gfx_screen, sizeof alone);
    for (const char *next : {"e", "a", "y", "o", "h", "l", "T", "H", "I"}) {
        std::string text = std::string("T") + next;
        draw(text.c_str(), 1, 2, 3, 1);
        int first = GFX_W; /* the second letter's leftmost ink */
        for (int y = 0; y < GFX_H; y++)
            for (int x = 0; x < GFX_W; x++)
                if (gfx_screen[y][x] && !alone[y][x]) first = std::min(first, x);
        bool tall = std::strchr("hlTHI", *next);
        if (tall)
            EXPECT_GE(first - t.r - 1, 2) << text;
        else
            EXPECT_LE(first, t.r) << text;
        EXPECT_GE(first - (t.l + t.r) / 2, 3) << text << ": clear of the stem";
    }
}

// Every glyph's ink stays in its cell: below its top, above the lowest descender and
// inside its advance, so neighbours never touch.
TEST_F(FontStroke, EveryGlyphDrawsInsideItsCell) {
    setcolor(9);
    int after_i = draw("I", 1, 1, 1, 1).r - 100; /* I's ink ends this far past its origin */
    for (int c = 33; c < 127; c++) {
        char text[3] = {char(c), 'I', 0};
        int advance = draw(text, 1, 1, 1, 1).r - 100 - after_i;
        text[1] = 0;
        extent e = draw(text, 1, 1, 1, 1);
        EXPECT_GT(e.n, 2) << "'" << char(c) << "'";
        EXPECT_EQ(pixels_of(9), e.n) << "'" << char(c) << "'";
        EXPECT_GE(e.l, 100) << "'" << char(c) << "'";
        EXPECT_LT(e.r, 100 + advance) << "'" << char(c) << "'";
        EXPECT_GE(e.t, 101) << "'" << char(c) << "'";
        EXPECT_LE(e.b, 100 + 31) << "'" << char(c) << "'";
    }
}

// A character without a glyph moves the pen like a blank.
TEST_F(FontStroke, UnknownCharacterAdvancesAsABlank) {
    setcolor(255);
    draw("A B", 1, 1, 1, 1);
    static uint8_t spaced[GFX_H][GFX_W];
    std::memcpy(spaced, gfx_screen, sizeof spaced);
    for (const char *text : {"A\x01"
                             "B",
                             "A\x7f"
                             "B",
                             "A\xe9"
                             "B"}) {
        draw(text, 1, 1, 1, 1);
        EXPECT_EQ(std::memcmp(spaced, gfx_screen, sizeof spaced), 0);
    }
    extent tight = draw("AB", 1, 1, 1, 1), loose = draw("A B", 1, 1, 1, 1);
    EXPECT_GT(loose.r, tight.r);
    EXPECT_EQ(draw(" ", 1, 1, 1, 1).n, 0);
}

// Width and height follow multx/divx and multy/divy independently. Strokes are doubled
// towards the inside of the outline, so the ink spans the scaled outline.
TEST_F(FontStroke, UserCharSizeScalesEachAxis) {
    setcolor(255);
    extent one = draw("Tessaglyph", 1, 1, 1, 1);
    int w1 = one.r - one.l, h1 = one.b - one.t; /* the outline at 1:1, in pixels */
    struct {
        int mx, dx, my, dy;
    } cases[] = {{2, 1, 1, 1}, {1, 1, 2, 1}, {1, 2, 3, 1}, {3, 2, 1, 2}, {1, 3, 1, 1}};
    for (const auto &c : cases) {
        extent e = draw("Tessaglyph", c.mx, c.dx, c.my, c.dy);
        EXPECT_NEAR(e.r - e.l, double(w1) * c.mx / c.dx, 1.0) << c.mx << "/" << c.dx << " across";
        EXPECT_NEAR(e.b - e.t, double(h1) * c.my / c.dy, 1.0) << c.my << "/" << c.dy << " down";
    }
}

// Thirty glyphs at a quarter of their width end where the exact advance puts them;
// rounding each advance separately would drift by up to half a pixel per glyph.
TEST_F(FontStroke, RoundingDoesNotAccumulateAlongTheText) {
    setcolor(255);
    int advance = draw("HH", 1, 1, 1, 1).r - draw("H", 1, 1, 1, 1).r; /* base units */
    int first = draw("H", 1, 4, 1, 1).r;
    int last = draw("HHHHHHHHHHHHHHHHHHHHHHHHHHHHHH", 1, 4, 1, 1).r;
    EXPECT_NEAR(last - first, 29.0 * advance / 4, 1.0);
}

} // namespace
