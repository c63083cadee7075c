// The editing screen at the coordinates of its layout, for several glyph sizes.
#include <cstring>

#include "core/state.h"
#include "display/display.h"
#include "display/fonts.h"
#include "display/graphics.h"
#include "support.h"

namespace {

::testing::AssertionResult outline(int l, int t, int r, int b, int c = 255) {
    // Both ends are inclusive, so the corners are read here and again in the column pass. The
    // first wrong pixel ends the check and is named in the message.
    for (int x = l; x <= r; x++)
        for (int y : {t, b})
            if (px(x, y) != c)
                return ::testing::AssertionFailure()
                       << "(" << x << ", " << y << ") is " << px(x, y);
    for (int y = t; y <= b; y++)
        for (int x : {l, r})
            if (px(x, y) != c)
                return ::testing::AssertionFailure()
                       << "(" << x << ", " << y << ") is " << px(x, y);
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult filled(int l, int t, int r, int b, int c) {
    // Bounds are inclusive, so a one-pixel gap is passed with l == r or t == b. An inverted range
    // runs no iteration and succeeds, which is why callers must not pass one expecting a real
    // check.
    for (int y = t; y <= b; y++)
        for (int x = l; x <= r; x++)
            if (px(x, y) != c)
                return ::testing::AssertionFailure()
                       << "(" << x << ", " << y << ") is " << px(x, y) << ", expected " << c;
    return ::testing::AssertionSuccess();
}

// Glyph size in pixels, the parameter of the suite: x columns by y rows.
struct Size {
    int x, y;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Size.
// Failure messages then show "7 x 9" instead of raw bytes.
void PrintTo(const Size &s, std::ostream *os) {
    *os << s.x << " x " << s.y;
}

class Screen : public ::testing::TestWithParam<Size> {
  protected:
    // The screen is set up at the parameter's size before each test body, so the bodies only read
    // pixels.
    void SetUp() override { tg_screen(GetParam().x, GetParam().y); }
};

TEST_P(Screen, BoxOutlines) {
    EXPECT_TRUE(outline(0, 0, 128, 199));
    EXPECT_TRUE(outline(0, 379, 128, 404));
    EXPECT_TRUE(outline(0, 406, 128, 479));
    EXPECT_TRUE(outline(130, 0, 530, 400));
    EXPECT_TRUE(outline(130, 402, 530, 433));
    EXPECT_TRUE(outline(130, 435, 530, 479));
    EXPECT_TRUE(outline(532, 0, 635, 103));
    EXPECT_TRUE(outline(532, 105, 635, 479));
    EXPECT_TRUE(filled(1, 380, 127, 403, 0)); /* the sample box starts empty */
    EXPECT_TRUE(filled(636, 0, 639, 479, 0)); /* nothing right of the layout */
    EXPECT_TRUE(filled(0, 200, 128, 200, 0)); /* the gaps between the boxes stay clear */
    EXPECT_TRUE(filled(0, 378, 128, 378, 0));
    EXPECT_TRUE(filled(0, 405, 128, 405, 0));
    EXPECT_TRUE(filled(129, 0, 129, 479, 0));
    EXPECT_TRUE(filled(531, 0, 531, 479, 0));
    EXPECT_TRUE(filled(130, 401, 530, 401, 0));
    EXPECT_TRUE(filled(130, 434, 530, 434, 0));
    EXPECT_TRUE(filled(532, 104, 635, 104, 0));
}

TEST_P(Screen, SwatchGridLinesAndInsides) {
    // Sixteen cells need seventeen lines each way. The last ones are at x = 8 * 16 = 128 and y =
    // 201 + 11 * 16 = 377.
    for (int k = 0; k <= 16; k++) {
        EXPECT_TRUE(filled(0, 201 + 11 * k, 128, 201 + 11 * k, 255)) << "row line " << k;
        EXPECT_TRUE(filled(8 * k, 201, 8 * k, 377, 255)) << "column line " << k;
    }
    for (int c = 0; c < 16; c++)
        for (int r = 0; r < 16; r++) {
            // Colours run down the columns: column 2, row 3 is 2 * 16 + 3 = 35. Its swatch is the
            // 7 x 10 inside of the cell, x 17-23 and y 235-244.
            EXPECT_EQ(color_table[c][r], c * 16 + r);
            EXPECT_TRUE(filled(8 * c + 1, 202 + 11 * r, 8 * c + 7, 211 + 11 * r, c * 16 + r));
        }
}

// Every fifth grid line from the top-left in 255, the others in 254, nothing beyond.
TEST_P(Screen, EditGridLines) {
    int X = GetParam().x, Y = GetParam().y;
    for (int k = 0; k <= X; k++) {
        int c = k % 5 == 0 ? 255 : 254;
        // Rows that are multiples of 20 hold the 255 horizontals, which would show through a 254
        // vertical, so they are skipped. The 254 horizontals are not skipped: at such a crossing a
        // 255 vertical has to win, as vertical 5 does at y = 4.
        for (int y = 1; y < 4 * Y; y++)
            if (y % 20 != 0) {
                ASSERT_EQ(px(130 + 4 * k, y), c) << "vertical " << k << " at " << y;
            }
    }
    for (int k = 0; k <= Y; k++) {
        int c = k % 5 == 0 ? 255 : 254;
        // The same check with the axes swapped. The grid starts at x = 130, so the offset from
        // there decides which columns hold 255 verticals.
        for (int x = 131; x < 130 + 4 * X; x++)
            if ((x - 130) % 20 != 0) {
                ASSERT_EQ(px(x, 4 * k), c) << "horizontal " << k << " at " << x;
            }
    }
    for (int x = 0; x < X; x++)
        for (int y = 0; y < Y; y++) {
            // Grid lines are 4 apart, which leaves a 3 x 3 inside for each glyph pixel, all 0
            // while the glyph is empty.
            ASSERT_TRUE(filled(131 + 4 * x, 1 + 4 * y, 133 + 4 * x, 3 + 4 * y, 0));
        }
    // At X = 100 the range would start at 531, past its end at 529, and check nothing. At X = 7 it
    // covers x 159-529.
    if (X < 100) {
        EXPECT_TRUE(filled(131 + 4 * X, 1, 529, 399, 0));
    }
    if (Y < 100) {
        EXPECT_TRUE(filled(131, 4 * Y + 1, 529, 399, 0));
    }
    EXPECT_TRUE(outline(130, 0, 530, 400)); /* the frame stays 255 */
}

TEST_P(Screen, PreviewFrames) {
    int X = GetParam().x, Y = GetParam().y;
    // The preview is 1:1, with a frame one pixel outside the glyph. For 7 x 9 the frame runs from
    // (533, 1) to (541, 11) around x 534-540 and y 2-10; for 100 x 100 it ends at (634, 102), just
    // inside the box.
    EXPECT_TRUE(outline(533, 1, 534 + X, 2 + Y));
    EXPECT_TRUE(filled(534, 2, 533 + X, 1 + Y, 0));
    if (X < 100) {
        EXPECT_TRUE(filled(535 + X, 1, 634, 102, 0));
    }
    if (Y < 100) {
        EXPECT_TRUE(filled(533, 3 + Y, 634, 102, 0));
    }
}

TEST_P(Screen, LabelsHelpLinesAndFirstValues) {
    int X = GetParam().x, Y = GetParam().y;
    EXPECT_TRUE(text_at(35, 110, "Ver. 1.0"));
    EXPECT_TRUE(text_at(40, 435, "NO USE"));
    EXPECT_TRUE(text_at(132, 404, "Max X size ="));
    // The label has 12 characters of 8 pixels, so it ends before 132 + 96 = 228, and one blank
    // cell puts the number at 236.
    EXPECT_TRUE(text_at(236, 404, std::to_string(X).c_str()));
    EXPECT_TRUE(text_at(132, 414, "Max Y size ="));
    EXPECT_TRUE(text_at(236, 414, std::to_string(Y).c_str()));
    EXPECT_TRUE(text_at(132, 424, "Tab = 1"));
    EXPECT_TRUE(text_at(300, 404, "Current X coordinate = 1"));
    EXPECT_TRUE(text_at(300, 414, "Current Y coordinate = 1"));
    // The 1 is character 23 of the label, counting from 0: 300 + 23 * 8 = 484.
    EXPECT_TRUE(text_at(484, 404, "1")); /* the labels' 1 is the cursor readouts' first value */
    EXPECT_TRUE(text_at(484, 414, "1"));
    EXPECT_TRUE(text_at(300, 424, "File Name = NONAME.TSG"));
    EXPECT_TRUE(text_at(132, 437, "Current cursor color = 0"));
    EXPECT_TRUE(text_at(132, 447, "Current color = 0"));
    EXPECT_TRUE(text_at(132, 457, "Before color = 0"));
    EXPECT_TRUE(text_at(132, 467, "Current background color = 0"));
    EXPECT_TRUE(text_at(350, 437, "File Name = NONAME.COL"));
    const char *help[] = {"8:Up",        "2:Down",   "4:Left",   "6:Right", "7:U & L",
                          "9:U & R",     "1:D & L",  "3:D & R",  "c:Color", "d:Clear",
                          "p:B-G Color", "e:Eraser", "Space:put"};
    for (int n = 0; n < 13; n++) EXPECT_TRUE(text_at(534, 107 + 10 * n, help[n]));
}

TEST_P(Screen, CreditLinesFitTheTitleBox) {
    EXPECT_TRUE(text_at(10, 150, "(C) Tessaglyph"));
    EXPECT_TRUE(text_at(23, 160, "authors, 2026"));
    // Fourteen characters from x = 10 take cells up to x = 121, whose last column is blank in the
    // font, so the right margin can be checked from 121. The second line's 13 characters end at
    // 126 in the same way.
    EXPECT_TRUE(filled(1, 150, 9, 157, 0));
    EXPECT_TRUE(filled(121, 150, 127, 157, 0));
    EXPECT_TRUE(filled(1, 160, 22, 167, 0));
    EXPECT_TRUE(filled(126, 160, 127, 167, 0));
}

TEST_P(Screen, MatchesGoldenImage) {
    // The parameter is part of the image's name, as in screen_7x9, so a new size in the list below
    // needs its own golden image.
    EXPECT_TRUE(screen_matches_golden("screen_" + std::to_string(GetParam().x) + "x" +
                                      std::to_string(GetParam().y)));
}

// 1 x 1 leaves nearly the whole edit box empty, 7 x 9 ends off the five-line rhythm on both axes,
// 100 x 100 fills the box, and 100 x 3 shows up any mix-up of X and Y.
INSTANTIATE_TEST_SUITE_P(Sizes, Screen,
                         ::testing::Values(Size{1, 1}, Size{7, 9}, Size{100, 100}, Size{100, 3}),
                         [](const auto &info) {
                             // GoogleTest allows only letters, digits and underscores in these
                             // names, so the spaced form that PrintTo writes would not do.
                             return std::to_string(info.param.x) + "x" +
                                    std::to_string(info.param.y);
                         });

// A non-zero glyph corner shows in the cursor colour readout from the start.
TEST(ScreenReadout, CursorColourShowsTheTopLeftPixel) {
    tg_reset();
    font_sizeX = font_sizeY = 4;
    init_card();
    start();
    // The pixel is set between start() and screen_make(), so the first drawing of the readout must
    // already pick it up.
    font_size[0][0] = 217;
    screen_make();
    EXPECT_TRUE(text_at(316, 437, "217"));
}

// Every text on the screen, its numbers at their widest (glyph 100 x 100, the cursor at its
// far corner, every colour 255), keeps a blank pixel all round its ink: no text touches a
// frame, a grid line, the title or another text, descenders included.
TEST(ScreenText, TextsKeepClearOfFramesAndEachOther) {
    tg_reset();
    font_sizeX = font_sizeY = 100;
    choice_color = before_color = background_color = 255;
    init_card();
    start();
    screen_make();
    setfillstyle(1, 0); /* the cursor readouts as the editing loop writes them */
    // Text is drawn without a background, so the old 1 must be wiped or it would show through the
    // 100. The bar is 23 x 7: three digit cells less their blank last column and bottom row.
    bar(484, 404, 506, 410);
    int_put(100, 484, 404);
    bar(484, 414, 506, 420);
    int_put(100, 484, 414);
    // Labels and their values are separate entries, so that each is also checked for clearance
    // from the other.
    struct {
        int x, y;
        const char *text;
    } texts[] = {{35, 110, "Ver. 1.0"},
                 {10, 150, "(C) Tessaglyph"},
                 {23, 160, "authors, 2026"},
                 {40, 435, "NO USE"},
                 {132, 404, "Max X size ="},
                 {236, 404, "100"},
                 {132, 414, "Max Y size ="},
                 {236, 414, "100"},
                 {132, 424, "Tab = 1"},
                 {300, 404, "Current X coordinate ="},
                 {484, 404, "100"},
                 {300, 414, "Current Y coordinate ="},
                 {484, 414, "100"},
                 {300, 424, "File Name = NONAME.TSG"},
                 {132, 437, "Current cursor color ="},
                 {316, 437, "255"},
                 {132, 447, "Current color ="},
                 {260, 447, "255"},
                 {132, 457, "Before color ="},
                 {252, 457, "255"},
                 {132, 467, "Current background color ="},
                 {348, 467, "255"},
                 {350, 437, "File Name = NONAME.COL"},
                 {534, 107, "8:Up"},
                 {534, 117, "2:Down"},
                 {534, 127, "4:Left"},
                 {534, 137, "6:Right"},
                 {534, 147, "7:U & L"},
                 {534, 157, "9:U & R"},
                 {534, 167, "1:D & L"},
                 {534, 177, "3:D & R"},
                 {534, 187, "c:Color"},
                 {534, 197, "d:Clear"},
                 {534, 207, "p:B-G Color"},
                 {534, 217, "e:Eraser"},
                 {534, 227, "Space:put"}};
    for (const auto &t : texts) {
        // Tells from the font table, not from the screen, whether this text should have ink at a
        // point. Points outside the text count as blank, so the neighbour check can probe beyond
        // its cells.
        auto ink = [&](int x, int y) {
            int n = (x - t.x) / 8, col = (x - t.x) % 8, row = y - t.y;
            // The left edge needs its own test: one pixel left of the text, -1 / 8 truncates to
            // cell 0 and col is -1, which must not reach the shift below.
            if (x < t.x || row < 0 || row > 7 || n >= int(std::strlen(t.text))) return false;
            return (font8x8[uint8_t(t.text[n]) - 32][row] & (0x80 >> col)) != 0;
        };
        for (int y = t.y; y < t.y + 8; y++)
            for (int x = t.x; x < t.x + 8 * int(std::strlen(t.text)); x++) {
                if (!ink(x, y)) continue;
                ASSERT_EQ(px(x, y), 255) << "\"" << t.text << "\" at (" << x << ", " << y << ")";
                // Diagonal neighbours count too, and under a descender in row 7 this reads the row
                // below the cell. Pixels of the text's own ink are passed over, so its letters are
                // not tested against each other.
                for (int dy = -1; dy <= 1; dy++)
                    for (int dx = -1; dx <= 1; dx++)
                        if (!ink(x + dx, y + dy)) {
                            ASSERT_EQ(px(x + dx, y + dy), 0) << "\"" << t.text << "\" touches ("
                                                             << x + dx << ", " << y + dy << ")";
                        }
            }
    }
}

} // namespace
