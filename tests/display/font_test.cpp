// The two fonts, drawn through outtextxy: the 8x8 bitmap font and the stroked title font.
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

// Strokes are two pixels wide, so that letters read at 1x: no row of a letter or digit holds
// a lone pixel, but for the middle strokes of M, W, m and w and the tail of Q.
TEST_F(FontBitmap, StrokesAreTwoPixelsWide) {
    for (int c = 33; c < 127; c++) {
        if (!std::isalnum(c) || std::strchr("MWmwQ", c)) continue;
        for (int row = 0; row < 8; row++) {
            unsigned bits = font8x8[c - 32][row];
            unsigned lone = bits & ~(bits << 1) & ~(bits >> 1);
            EXPECT_EQ(lone, 0u) << "'" << char(c) << "' row " << row;
        }
    }
}

// The editor's title, written from (30, 0) at half width and three times the height as the
// layout does: centred across the inside of its box (x 1-127), clear of the frame above and
// well above "Ver. 1.0" at y = 110.
TEST_F(FontStroke, TitleIsCentredInItsBox) {
    setusercharsize(1, 2, 3, 1);
    setcolor(255);
    outtextxy(30, 0, "Tessaglyph");
    extent e = inked();
    int left = e.l - 1, right = 127 - e.r; /* blank columns between the ink and the frame */
    EXPECT_GE(e.l, 30);
    EXPECT_LE(std::abs(left - right), 2) << "margins " << left << " and " << right;
    EXPECT_GE(e.t, 3);
    EXPECT_LE(e.b, 100);
    EXPECT_GE(e.r - e.l + 1, 60);
    EXPECT_GE(e.b - e.t + 1, 70);
    EXPECT_EQ(pixels_of(255), e.n);
    EXPECT_GT(e.n, 1000);
    EXPECT_LT(e.n, 4000);
}

TEST_F(FontStroke, EveryGlyphDrawsInsideItsCell) {
    const char *chars = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789"
                        ".,:;!?-+'\"()/";
    setcolor(9);
    for (const char *p = chars; *p; p++) {
        char text[2] = {*p, 0};
        extent e = draw(text, 1, 1, 1, 1);
        EXPECT_GT(e.n, 2) << "'" << *p << "'";
        EXPECT_EQ(pixels_of(9), e.n) << "'" << *p << "'";
        EXPECT_GE(e.l, 100) << "'" << *p << "'";
        EXPECT_GE(e.t, 101) << "'" << *p << "'";
        EXPECT_LE(e.b, 100 + 28) << "'" << *p << "'";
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

// Width and height follow multx/divx and multy/divy independently. The ink is one
// pixel wider than the scaled outline, for the doubled stroke.
TEST_F(FontStroke, UserCharSizeScalesEachAxis) {
    setcolor(255);
    extent one = draw("Tessaglyph", 1, 1, 1, 1);
    int w1 = one.r - one.l, h1 = one.b - one.t; /* in pixels of a 1:1 outline, plus one */
    struct {
        int mx, dx, my, dy;
    } cases[] = {{2, 1, 1, 1}, {1, 1, 2, 1}, {1, 2, 3, 1}, {3, 2, 1, 2}, {1, 3, 1, 1}};
    for (const auto &c : cases) {
        extent e = draw("Tessaglyph", c.mx, c.dx, c.my, c.dy);
        double w = double(w1 - 1) * c.mx / c.dx + 1, h = double(h1) * c.my / c.dy;
        EXPECT_NEAR(e.r - e.l, w, 1.0) << c.mx << "/" << c.dx << " across";
        EXPECT_NEAR(e.b - e.t, h, 1.0) << c.my << "/" << c.dy << " down";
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
