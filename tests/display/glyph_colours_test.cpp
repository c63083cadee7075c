// The glyph's own colours on screen: exact in its cells, preview, swatches and sample box,
// while text, frames, grid lines, the cursor mark and the picker's frame keep the screen's.
#include <array>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/state.h"
#include "display/display.h"
#include "display/graphics.h"
#include "editing/editing.h"
#include "param_name.h"
#include "support.h"

namespace {

using Rgb = std::array<uint8_t, 3>;
constexpr int W = 7, H = 9; /* the glyph's size */

/* the screen's own colours, 8 bits a component: erasing, picker frame, mark, grid, text */
const Rgb BLACK = {0, 0, 0}, PICKER = {0, 0, 170}, MARK = {125, 125, 255}, GRID = {162, 162, 162},
          TEXT = {255, 255, 255};

struct palette_case {
    const char *name;
    std::function<Rgb(int)> colour; /* the glyph's colour of each index */
    int n;                          /* how many entries the glyph gives */
};

std::string name_of(const ::testing::TestParamInfo<palette_case> &i) {
    return param_name(i.index, i.param.name);
}

const palette_case CASES[] = {
    {"entry 0 white",
     [](int i) {
         return i == 0 ? Rgb{255, 255, 255} : Rgb{uint8_t(16 * i), 7, 99};
     },
     16},
    {"all one colour",
     [](int) {
         return Rgb{255, 255, 255};
     },
     256},
    {"all black",
     [](int) {
         return Rgb{0, 0, 0};
     },
     256},
    {"253 to 255 its own",
     [](int i) {
         if (i >= 253) return Rgb{uint8_t(i - 200), uint8_t(i - 250), 1};
         return Rgb{uint8_t(17 * (i % 16)), uint8_t(255 - 17 * (i % 16)), 40};
     },
     256},
};

/* the glyph pixel the tests draw at (x, y): the frame colours' indices among others */
int glyph_index(int x, int y) {
    static const int pick[6] = {0, 253, 254, 255, 1, 15};
    return pick[(x + 2 * y) % 6];
}

/* the places that show the glyph's colours: cell insides, preview, swatches, sample box */
bool glyph_place(int x, int y) {
    if (x >= 131 && x < 130 + 4 * W && y >= 1 && y < 4 * H && (x - 130) % 4 && y % 4) return true;
    if (x >= 534 && x < 534 + W && y >= 2 && y < 2 + H) return true;
    if (x >= 1 && x < 128 && x % 8 && y >= 202 && y <= 376 && (y - 202) % 11 < 10) return true;
    return x >= 2 && x <= 126 && y >= 381 && y <= 402;
}

Rgb own(int index) {
    Rgb c;
    for (int k = 0; k < 3; k++) {
        int v = gfx_palette[index][k];
        c[k] = uint8_t(v << 2 | v >> 4);
    }
    return c;
}

std::vector<Rgb> at_picker; /* the window while the picker waited */
int waits;
void keep_window_at_picker() {
    if (++waits != 3) return;
    at_picker.clear();
    for (int y = 0; y < GFX_H; y++)
        for (int x = 0; x < GFX_W; x++) at_picker.push_back(script_shown(x, y));
}

class GlyphColours : public ::testing::TestWithParam<palette_case> {
  protected:
    // The screen of a glyph run with the case's palette, handed before the screen is made
    // or after; each glyph pixel drawn, then the picker opened, moved one right and chosen.
    void run(bool palette_first) {
        const palette_case &c = GetParam();
        for (int i = 0; i < 256; i++) rgb_[i] = c.colour(i);
        tg_reset();
        font_sizeX = W, font_sizeY = H;
        if (palette_first) give_palette();
        init_card();
        start();
        screen_make();
        if (!palette_first) give_palette();
        for (int x = 0; x < W; x++)
            for (int y = 0; y < H; y++) {
                font_size[x][y] = uint8_t(glyph_index(x, y));
                before_pixelput(x, y);
                layout_put(x, y);
            }
        waits = 0;
        script_on_wait = keep_window_at_picker;
        script_keys("c6 q");
        ended_with([] { key_rtn(); });
    }
    void give_palette() {
        uint8_t p[256][3];
        for (int i = 0; i < 256; i++) std::memcpy(p[i], rgb_[i].data(), 3);
        gfx_glyph_palette(p, GetParam().n);
    }
    Rgb glyph(int index) { return index < GetParam().n ? rgb_[index] : own(index); }
    Rgb rgb_[256];
};

// Every pixel of the window: the glyph's colour of its index in the glyph's places, the
// screen's own colour everywhere else and on the cursor mark; and the places, frames and
// text at the layout's coordinates in exactly their colours.
TEST_P(GlyphColours, GlyphPlacesShowItsColoursTheRestTheScreens) {
    for (bool first : {true, false}) {
        SCOPED_TRACE(first ? "palette before the screen" : "palette after the screen");
        run(first);
        int wrong = 0;
        for (int y = 0; y < GFX_H; y++)
            for (int x = 0; x < GFX_W; x++) {
                bool mark = x >= 131 && x <= 133 && y >= 1 && y <= 3;
                Rgb want = glyph_place(x, y) && !mark ? glyph(px(x, y)) : own(px(x, y));
                if (script_shown(x, y) != want && ++wrong <= 5)
                    ADD_FAILURE() << "(" << x << ", " << y << ") index " << px(x, y);
            }
        EXPECT_EQ(wrong, 0);
        EXPECT_EQ(script_shown(132, 2), MARK) << "the cursor mark";
        EXPECT_EQ(script_shown(130, 2), TEXT) << "the first grid line, a fifth";
        EXPECT_EQ(script_shown(134, 2), GRID) << "a minor grid line";
        EXPECT_EQ(script_shown(133, 4), GRID) << "a minor grid line";
        EXPECT_EQ(script_shown(0, 300), TEXT) << "the swatch grid's frame";
        EXPECT_EQ(script_shown(2, 380), BLACK) << "beside the sample box";
        EXPECT_EQ(script_shown(132, 404), TEXT) << "'M' of Max X size";
        EXPECT_EQ(script_shown(134, 404), BLACK) << "inside 'M'";
        for (int x = 1; x < W; x++)
            for (int y = 1; y < H; y++) {
                Rgb want = glyph(glyph_index(x, y));
                EXPECT_EQ(script_shown(132 + 4 * x, 2 + 4 * y), want) << "cell " << x << "," << y;
                EXPECT_EQ(script_shown(534 + x, 2 + y), want) << "preview " << x << "," << y;
            }
        EXPECT_EQ(script_shown(534, 2), glyph(glyph_index(0, 0))) << "preview under the mark";
        for (int c : {0, 5, 15})
            for (int r : {0, 13, 15}) {
                EXPECT_EQ(script_shown(8 * c + 1, 202 + 11 * r), glyph(16 * c + r));
                EXPECT_EQ(script_shown(8 * c + 7, 211 + 11 * r), glyph(16 * c + r));
            }
        EXPECT_EQ(script_shown(2, 381), glyph(16)) << "the sample box, colour 16 chosen";
        EXPECT_EQ(script_shown(126, 402), glyph(16));
        ASSERT_EQ(at_picker.size(), size_t(GFX_W * GFX_H));
        EXPECT_EQ(at_picker[201 * GFX_W + 8], PICKER) << "the picker's frame on swatch 16";
        EXPECT_EQ(at_picker[212 * GFX_W + 16], PICKER);
        EXPECT_EQ(at_picker[201 * GFX_W + 0], TEXT) << "the frame it left";
        EXPECT_EQ(at_picker[205 * GFX_W + 12], glyph(16)) << "the swatch inside the frame";
    }
}

INSTANTIATE_TEST_SUITE_P(Palettes, GlyphColours, ::testing::ValuesIn(CASES), name_of);

// A glyph pixel of colour 253 put where the cursor mark is shows the glyph's 253 once the
// mark moves on, and the mark drawn over it again shows the screen's mark colour.
TEST(GlyphColoursMark, MarkAndGlyphPixelOfItsIndexStayApart) {
    tg_reset();
    font_sizeX = W, font_sizeY = H;
    init_card();
    start();
    screen_make();
    uint8_t p[256][3] = {};
    p[253][0] = 9, p[253][1] = 8, p[253][2] = 7;
    gfx_glyph_palette(p, 256);
    choice_color = 253;
    script_keys(" 6q"); /* 253 put under the mark, the mark one right */
    static Rgb after_put;
    script_on_wait = [] {
        if (script_keys_left() == 2) after_put = script_shown(132, 2);
    };
    ended_with([] { key_rtn(); });
    EXPECT_EQ(after_put, MARK) << "the mark over the 253 just put";
    EXPECT_EQ(font_size[0][0], 253);
    EXPECT_EQ(script_shown(132, 2), (Rgb{9, 8, 7})) << "the glyph's 253 once the mark left";
    EXPECT_EQ(script_shown(136, 2), MARK) << "the mark on (1, 0), glyph colour 0 under it";
    EXPECT_EQ(script_shown(534, 2), (Rgb{9, 8, 7})) << "the preview's 253";
}

// 256 glyph colours all different, none of them a colour the screen draws with: the screen
// keeps its exact colours, and only as many glyph colours as it needed entries (five) share
// the entry of the glyph colour nearest them; every other swatch is exact.
TEST(GlyphColoursFull, ScreenColoursExactFiveGlyphColoursShared) {
    tg_reset();
    font_sizeX = W, font_sizeY = H;
    init_card();
    start();
    screen_make();
    uint8_t p[256][3];
    for (int i = 0; i < 256; i++) p[i][0] = uint8_t(i), p[i][1] = uint8_t(255 - i), p[i][2] = 77;
    gfx_glyph_palette(p, 256);
    gfx_present();
    EXPECT_EQ(script_shown(0, 0), TEXT);
    EXPECT_EQ(script_shown(134, 2), GRID);
    EXPECT_EQ(script_shown(1, 380), BLACK);
    int shared = 0;
    for (int i = 0; i < 256; i++) {
        Rgb got = script_shown(8 * (i / 16) + 4, 206 + 11 * (i % 16)),
            want = {p[i][0], p[i][1], 77};
        if (got == want) continue;
        shared++;
        int j = got[0];
        EXPECT_EQ(got, (Rgb{uint8_t(j), uint8_t(255 - j), 77})) << "swatch " << i;
        EXPECT_EQ(std::abs(j - i), 1) << "swatch " << i << " shown as the nearest, not " << j;
    }
    EXPECT_EQ(shared, 5);
}

// The glyph made smaller in the same run: the cells and preview pixels past its new size are
// the screen's again (black, not the glyph's white 0), those inside it the glyph's.
TEST(GlyphColoursSize, PlacesFollowTheGlyphsSize) {
    tg_reset();
    font_sizeX = W, font_sizeY = H;
    init_card();
    start();
    uint8_t p[256][3] = {{255, 255, 255}};
    gfx_glyph_palette(p, 1);
    screen_make();
    gfx_present();
    EXPECT_EQ(script_shown(132 + 4 * 5, 2), TEXT) << "cell (5, 0) of the 7 x 9 glyph, white 0";
    font_sizeX = font_sizeY = 3;
    cleardevice();
    start();
    screen_make();
    for (int x = 0; x < 3; x++)
        for (int y = 0; y < 3; y++) before_pixelput(x, y), layout_put(x, y);
    gfx_present();
    EXPECT_EQ(script_shown(132 + 4 * 5, 2), BLACK) << "cell (5, 0), past the glyph now";
    EXPECT_EQ(script_shown(534 + 5, 2), BLACK) << "preview (5, 0), past the glyph now";
    EXPECT_EQ(script_shown(132 + 4 * 2, 2 + 4 * 2), TEXT) << "cell (2, 2): the glyph's 0";
    EXPECT_EQ(script_shown(534 + 2, 2 + 2), TEXT) << "preview (2, 2): the glyph's 0";
}

// Without glyph colours (the program with no arguments) the window is handed the screen
// itself and the palette's 6-bit levels as 8 bits, v << 2 | v >> 4: every pixel, and the
// frame colours exactly.
TEST(GlyphColoursNone, TheScreenAndThePaletteAt8Bits) {
    tg_screen(W, H);
    gfx_present();
    int wrong = 0;
    for (int y = 0; y < GFX_H; y++)
        for (int x = 0; x < GFX_W; x++)
            if (script_shown(x, y) != own(px(x, y)) && ++wrong <= 5)
                ADD_FAILURE() << "(" << x << ", " << y << ") index " << px(x, y);
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(script_shown(0, 0), TEXT);
    EXPECT_EQ(script_shown(134, 2), GRID);
    EXPECT_EQ(script_shown(132, 2), BLACK) << "an empty cell";
    EXPECT_EQ(script_shown(1, 202), BLACK) << "swatch 0";
    EXPECT_EQ(script_shown(1, 213), PICKER) << "swatch 1, blue";
    EXPECT_EQ(script_shown(1, 202 + 11 * 15), (Rgb{255, 255, 255})) << "swatch 15";
    EXPECT_EQ(script_shown(8 * 15 + 1, 202 + 11 * 13), MARK) << "swatch 253";
}

} // namespace
