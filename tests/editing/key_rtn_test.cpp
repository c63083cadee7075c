// The editing loop driven by scripted keys: moves, put, erase, clear and background change.
#include <cstring>
#include <string>
#include <vector>

#include "core/state.h"
#include "display/display.h"
#include "display/graphics.h"
#include "editing/editing.h"
#include "host/script.h"
#include "support.h"

namespace {

// Runs the loop over keys; true when it returned on q, false when the keys ran out
// (it then waits with the cursor mark drawn).
bool run(const std::string &keys) {
    for (char k : keys) script_key(uint8_t(k));
    try {
        key_rtn();
        return true;
    } catch (const script_end &) {
        return false;
    }
}

struct Size2 {
    int w, h;
};

void PrintTo(const Size2 &s, std::ostream *os) {
    *os << s.w << " x " << s.h;
}

struct Cell {
    int x, y;
};

// The cells showing the cursor mark.
std::vector<Cell> marks() {
    std::vector<Cell> found;
    for (int x = 0; x < font_sizeX; x++)
        for (int y = 0; y < font_sizeY; y++)
            if (px(132 + 4 * x, 2 + 4 * y) == 253) found.push_back({x, y});
    return found;
}

::testing::AssertionResult cell_is(int x, int y, int c) {
    for (int i = 0; i < 9; i++)
        if (px(131 + 4 * x + i % 3, 1 + 4 * y + i / 3) != c)
            return ::testing::AssertionFailure() << "cell (" << x << ", " << y << ") is not " << c;
    return ::testing::AssertionSuccess();
}

struct MoveCase {
    int w, h, sx, sy;
    char key;
    int ex, ey;
};

void PrintTo(const MoveCase &c, std::ostream *os) {
    *os << c.w << " x " << c.h << " from (" << c.sx << ", " << c.sy << ") key '" << c.key
        << "' to (" << c.ex << ", " << c.ey << ")";
}

class Move : public ::testing::TestWithParam<MoveCase> {};

TEST_P(Move, EndsWhereTheKeypadSaysOrStays) {
    const MoveCase &c = GetParam();
    tg_screen(c.w, c.h);
    std::string keys = std::string(c.sx, '6') + std::string(c.sy, '2') + c.key;
    ASSERT_FALSE(run(keys));
    auto m = marks();
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m[0].x, c.ex);
    EXPECT_EQ(m[0].y, c.ey);
    EXPECT_TRUE(text_at(484, 404, std::to_string(c.ex + 1).c_str()));
    EXPECT_TRUE(text_at(484, 414, std::to_string(c.ey + 1).c_str()));
    if (c.ex != c.sx || c.ey != c.sy) {
        EXPECT_TRUE(cell_is(c.sx, c.sy, 0));
    }
}

const MoveCase moves[] = {
    /* a single cell: nothing moves */
    {1, 1, 0, 0, '8', 0, 0},
    {1, 1, 0, 0, '2', 0, 0},
    {1, 1, 0, 0, '4', 0, 0},
    {1, 1, 0, 0, '6', 0, 0},
    {1, 1, 0, 0, '7', 0, 0},
    {1, 1, 0, 0, '9', 0, 0},
    {1, 1, 0, 0, '1', 0, 0},
    {1, 1, 0, 0, '3', 0, 0},
    /* 2 x 2 from each corner, all eight keys */
    {2, 2, 0, 0, '8', 0, 0},
    {2, 2, 0, 0, '2', 0, 1},
    {2, 2, 0, 0, '4', 0, 0},
    {2, 2, 0, 0, '6', 1, 0},
    {2, 2, 0, 0, '7', 0, 0},
    {2, 2, 0, 0, '9', 0, 0},
    {2, 2, 0, 0, '1', 0, 0},
    {2, 2, 0, 0, '3', 1, 1},
    {2, 2, 1, 1, '8', 1, 0},
    {2, 2, 1, 1, '2', 1, 1},
    {2, 2, 1, 1, '4', 0, 1},
    {2, 2, 1, 1, '6', 1, 1},
    {2, 2, 1, 1, '7', 0, 0},
    {2, 2, 1, 1, '9', 1, 1},
    {2, 2, 1, 1, '1', 1, 1},
    {2, 2, 1, 1, '3', 1, 1},
    {2, 2, 1, 0, '9', 1, 0},
    {2, 2, 1, 0, '1', 0, 1},
    {2, 2, 1, 0, '7', 1, 0},
    {2, 2, 1, 0, '3', 1, 0},
    {2, 2, 0, 1, '9', 1, 0},
    {2, 2, 0, 1, '7', 0, 1},
    {2, 2, 0, 1, '1', 0, 1},
    {2, 2, 0, 1, '3', 0, 1},
    /* 100 x 100: edges and corners, diagonals never slide */
    {100, 100, 99, 99, '3', 99, 99},
    {100, 100, 99, 99, '6', 99, 99},
    {100, 100, 99, 99, '2', 99, 99},
    {100, 100, 99, 99, '9', 99, 99},
    {100, 100, 99, 99, '1', 99, 99},
    {100, 100, 99, 99, '7', 98, 98},
    {100, 100, 50, 0, '7', 50, 0},
    {100, 100, 50, 0, '8', 50, 0},
    {100, 100, 50, 0, '1', 49, 1},
    {100, 100, 99, 0, '9', 99, 0},
    {100, 100, 0, 99, '1', 0, 99},
    {100, 100, 0, 50, '4', 0, 50},
    {100, 100, 40, 60, '9', 41, 59},
    /* keys that are not moves */
    {3, 3, 1, 1, '5', 1, 1},
    {3, 3, 1, 1, '0', 1, 1},
    {3, 3, 1, 1, 'Q', 1, 1},
};

INSTANTIATE_TEST_SUITE_P(Keypad, Move, ::testing::ValuesIn(moves), [](const auto &info) {
    const MoveCase &c = info.param;
    auto at = [](int x, int y) { return std::to_string(x) + "_" + std::to_string(y); };
    return std::to_string(c.w) + "x" + std::to_string(c.h) + "_at_" + at(c.sx, c.sy) + "_key_" +
           std::string(1, c.key) + "_to_" + at(c.ex, c.ey);
});

class Loop : public Clean {};

TEST_F(Loop, PutChangesStoreAndPreviewAndReadoutButKeepsTheMark) {
    tg_screen(4, 4);
    choice_color = 77;
    ASSERT_FALSE(run(" "));
    EXPECT_EQ(font_size[0][0], 77);
    EXPECT_EQ(px(534, 2), 77);
    EXPECT_TRUE(cell_is(0, 0, 253));
    EXPECT_TRUE(text_at(316, 437, "77"));
}

TEST_F(Loop, LeavingACellShowsItsNewColour) {
    tg_screen(4, 4);
    choice_color = 77;
    ASSERT_FALSE(run(" 6"));
    EXPECT_TRUE(cell_is(0, 0, 77));
    EXPECT_TRUE(cell_is(1, 0, 253));
    EXPECT_TRUE(text_at(316, 437, "0"));
}

TEST_F(Loop, EraseStoresTheBackgroundColour) {
    tg_screen(4, 4);
    choice_color = 77;
    background_color = 9;
    ASSERT_FALSE(run("3 e"));
    EXPECT_EQ(font_size[1][1], 9);
    EXPECT_EQ(px(535, 3), 9);
    EXPECT_TRUE(text_at(316, 437, "9"));
    EXPECT_TRUE(cell_is(1, 1, 253));
}

TEST_F(Loop, QReturnsAndLeavesLaterKeysUnread) {
    tg_screen(3, 3);
    EXPECT_TRUE(run("6q66"));
    EXPECT_EQ(script_keys_left(), 2);
    EXPECT_TRUE(text_at(484, 404, "2"));
}

TEST_F(Loop, CapitalsAndUnknownKeysChangeOnlyTheReadouts) {
    tg_screen(3, 3);
    choice_color = 5;
    font_size[0][0] = 0;
    uint8_t before[GFX_H][GFX_W];
    ASSERT_FALSE(run(""));
    std::memcpy(before, gfx_screen, sizeof before);
    script_reset();
    ASSERT_FALSE(run("QCDEPx\t\r\x1b"));
    EXPECT_EQ(std::memcmp(before, gfx_screen, sizeof before), 0);
    EXPECT_EQ(font_size[0][0], 0);
}

TEST_F(Loop, SecondReadOfAnExtendedKeyActsAsThatCode) {
    tg_screen(3, 3);
    choice_color = 44;
    ASSERT_FALSE(run(std::string("\0\x48\0\x50\0\x4b\0\x4d", 8))); /* arrows: nothing */
    EXPECT_EQ(marks()[0].x, 0);
    EXPECT_EQ(marks()[0].y, 0);
    EXPECT_EQ(font_size[0][0], 0);
    ASSERT_FALSE(run(std::string("\0\x20", 2))); /* Alt+D: 0 then 32, a put */
    EXPECT_EQ(font_size[0][0], 44);
    EXPECT_TRUE(run(std::string("\0\x71", 2))); /* 113 ends the loop */
}

// Fills every glyph pixel, cell and preview pixel, and nothing outside the glyph.
void expect_filled_glyph(int w, int h, int c) {
    for (int x = 0; x < 100; x++)
        for (int y = 0; y < 100; y++) {
            bool in = x < w && y < h;
            ASSERT_EQ(font_size[x][y], in ? c : 77) << x << ", " << y;
            if (!in) continue;
            ASSERT_EQ(px(534 + x, 2 + y), c);
            if (x || y) {
                ASSERT_TRUE(cell_is(x, y, c));
            }
        }
    EXPECT_TRUE(cell_is(0, 0, 253)); /* the mark is back at the cursor */
    if (w < 100) {
        EXPECT_EQ(px(131 + 4 * w + 1, 2), 0);
        EXPECT_EQ(px(534 + w + 1, 2), 0);
        EXPECT_EQ(px(534 + w, 2), 255); /* the preview's inner frame */
    }
}

class Clear : public ::testing::TestWithParam<Size2> {};

TEST_P(Clear, FillsTheWholeGlyphWithTheBackgroundColour) {
    int w = GetParam().w, h = GetParam().h;
    tg_screen(w, h);
    std::memset(font_size, 77, sizeof font_size);
    for (int x = 0; x < w; x++)
        for (int y = 0; y < h; y++) font_size[x][y] = uint8_t(x + y);
    background_color = 5;
    ASSERT_FALSE(run("d"));
    expect_filled_glyph(w, h, 5);
    EXPECT_TRUE(text_at(316, 437, "5"));
}

TEST_P(Clear, BackgroundPicksThenFills) {
    int w = GetParam().w, h = GetParam().h;
    tg_screen(w, h);
    std::memset(font_size, 77, sizeof font_size);
    choice_color = 3;
    before_color = 8;
    ASSERT_FALSE(run("p2 ")); /* the picker starts on the drawing colour, 3; down is 4 */
    EXPECT_EQ(background_color, 4);
    expect_filled_glyph(w, h, 4);
    EXPECT_TRUE(text_at(348, 467, "4"));
    EXPECT_TRUE(text_at(132, 447, "Current color = 0")); /* as drawn: untouched */
    EXPECT_EQ(choice_color, 3);
    EXPECT_EQ(before_color, 8);
}

INSTANTIATE_TEST_SUITE_P(Sizes, Clear, ::testing::Values(Size2{1, 1}, Size2{100, 100}, Size2{7, 9}),
                         [](const auto &info) {
                             return std::to_string(info.param.w) + "x" +
                                    std::to_string(info.param.h);
                         });

// Picking the background colour it already has still fills the glyph with it.
TEST_F(Loop, BackgroundOfTheSameColourStillClears) {
    tg_screen(5, 5);
    std::memset(font_size, 77, sizeof font_size);
    choice_color = 9;
    ASSERT_FALSE(run("p8888 " /* background 5 */ " 6 4" /* two pixels in 9, back to 0, 0 */));
    ASSERT_EQ(background_color, 5);
    ASSERT_EQ(font_size[0][0], 9);
    ASSERT_EQ(font_size[1][0], 9);
    ASSERT_FALSE(run("p8888 " /* background 5 again */));
    EXPECT_EQ(background_color, 5);
    expect_filled_glyph(5, 5, 5);
}

TEST_F(Loop, EraserAndClearUseTheNewBackground) {
    tg_screen(5, 5);
    choice_color = 20;
    ASSERT_FALSE(run("p6 " /* background 36 */ "c " /* drawing stays 20 */ " 6e"));
    EXPECT_EQ(background_color, 36);
    EXPECT_EQ(font_size[0][0], 20);
    EXPECT_EQ(font_size[1][0], 36);
    ASSERT_FALSE(run("d"));
    EXPECT_EQ(font_size[0][0], 36);
}

// What a window shows when it takes in only the rectangles each present hands it, checked
// against the screen before every key: the presents find all that the loop drew, the
// whole-glyph fill and clear included.
uint8_t window[GFX_H][GFX_W];
int window_frames;
std::string window_fault;

void take_and_check() {
    if (script_frames() != window_frames) {
        window_frames = script_frames();
        for (const host_rect &r : script_rects())
            for (int y = r.t; y <= r.b; y++)
                std::memcpy(&window[y][r.l], &gfx_screen[y][r.l], size_t(r.r - r.l + 1));
    }
    if (!window_fault.empty() || std::memcmp(window, gfx_screen, sizeof window) == 0) return;
    for (int y = 0; y < GFX_H && window_fault.empty(); y++)
        for (int x = 0; x < GFX_W; x++)
            if (window[y][x] != gfx_screen[y][x]) {
                window_fault = "before key " + std::to_string(script_frames()) + ": (" +
                               std::to_string(x) + ", " + std::to_string(y) + ") not shown";
                break;
            }
}

TEST_F(Loop, PresentsShowEverythingTheLoopDrew) {
    tg_screen(100, 100);
    std::memset(window, 0xEE, sizeof window);
    window_frames = 0;
    window_fault.clear();
    script_on_wait = take_and_check;
    choice_color = 40;
    ASSERT_FALSE(
        run("3333 e6 4d" /* moves, put, erase, clear */ "c66 3 3d" /* pick 72, put */
            "p2 " /* background 73: the fill */ "9999999 p " /* 72, the drawing colour */));
    EXPECT_EQ(window_fault, "");
    EXPECT_EQ(background_color, 72);
}

// Readouts left alone when their number did not change: before every key, drawing all three
// again as the loop once did, erased and written, changes no pixel.
std::string readout_fault;

void readouts_redrawn_change_nothing() {
    if (!readout_fault.empty()) return;
    std::vector<Cell> m = marks();
    if (m.size() != 1) {
        readout_fault = "no single cursor mark";
        return;
    }
    static uint8_t before[GFX_H][GFX_W];
    std::memcpy(before, gfx_screen, sizeof before);
    int color = gfx_color(), fill = gfx_fill_color();
    setcolor(255);
    setfillstyle(1, 0);
    bar(484, 404, 506, 410);
    int_put(m[0].x + 1, 484, 404);
    bar(484, 414, 506, 420);
    int_put(m[0].y + 1, 484, 414);
    bar(316, 437, 338, 443);
    int_put(font_size[m[0].x][m[0].y], 316, 437);
    if (std::memcmp(before, gfx_screen, sizeof before) != 0)
        readout_fault = "readouts stale before key " + std::to_string(script_frames());
    std::memcpy(gfx_screen, before, sizeof before);
    setcolor(color);
    setfillstyle(1, fill);
}

TEST_F(Loop, ReadoutsLeftAloneShowWhatDrawingThemAgainWould) {
    tg_screen(12, 9);
    readout_fault.clear();
    script_on_wait = readouts_redrawn_change_nothing;
    choice_color = 40;
    ASSERT_FALSE(run("666 e 3333333333 2 1111 e 9 dc6 3 p2 7 zZ 5 44444444 8888 "));
    EXPECT_EQ(readout_fault, "");
}

} // namespace
