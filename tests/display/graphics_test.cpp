// The graphics operations: pixels at the edges of each primitive, clipping, drawing state,
// the DAC, the default palette and the failure path without a graphics mode.
#include <cstring>
#include <string>

#include "display/display.h"
#include "display/graphics.h"
#include "host/script.h"
#include "support.h"

namespace {

class Graphics : public Clean {
  protected:
    void SetUp() override {
        Clean::SetUp();
        tg_graphics();
    }
};

int count(int c) {
    int n = 0;
    for (int y = 0; y < GFX_H; y++)
        for (int x = 0; x < GFX_W; x++) n += gfx_screen[y][x] == c;
    return n;
}

TEST_F(Graphics, BarFillsCornersInclusiveWithoutOutline) {
    setcolor(9);
    setfillstyle(1, 7);
    bar(10, 20, 12, 23);
    EXPECT_EQ(count(7), 3 * 4);
    EXPECT_EQ(px(10, 20), 7);
    EXPECT_EQ(px(12, 23), 7);
    EXPECT_EQ(px(13, 23), 0);
    EXPECT_EQ(px(12, 24), 0);
    EXPECT_EQ(count(9), 0);
}

TEST_F(Graphics, RectangleIsOnePixelOutlineInDrawingColour) {
    setcolor(5);
    rectangle(100, 50, 104, 53);
    EXPECT_EQ(count(5), 2 * 5 + 2 * 2);
    for (int x = 100; x <= 104; x++) {
        EXPECT_EQ(px(x, 50), 5);
        EXPECT_EQ(px(x, 53), 5);
    }
    EXPECT_EQ(px(100, 52), 5);
    EXPECT_EQ(px(104, 51), 5);
    EXPECT_EQ(px(102, 51), 0);
}

TEST_F(Graphics, LineIncludesBothEnds) {
    setcolor(3);
    line(0, 0, 9, 0);
    line(20, 30, 20, 30 + 4);
    line(40, 40, 44, 44);
    line(60, 60, 50, 55);
    EXPECT_EQ(count(3), 10 + 5 + 5 + 11);
    EXPECT_EQ(px(9, 0), 3);
    EXPECT_EQ(px(20, 34), 3);
    EXPECT_EQ(px(44, 44), 3);
    EXPECT_EQ(px(50, 55), 3);
    EXPECT_EQ(px(60, 60), 3);
}

TEST_F(Graphics, PrimitivesClipToTheScreen) {
    setcolor(4);
    setfillstyle(1, 6);
    bar(-5, -5, 1, 1);
    bar(630, 470, 700, 900);
    bar(700, 10, 800, 20); /* wholly off screen */
    rectangle(-10, -10, 639, 479);
    line(-1000000, 240, 1000000, 240);
    line(-50, -50, 50, 50);
    putpixel(-1, 0, 4);
    putpixel(640, 479, 4);
    outtextxy(636, 476, "WW");
    EXPECT_EQ(px(0, 0), 4); /* the diagonal */
    EXPECT_EQ(px(1, 1), 4);
    EXPECT_EQ(px(639, 100), 4);
    EXPECT_EQ(px(100, 479), 4);
    EXPECT_EQ(px(635, 475), 6);
    EXPECT_EQ(px(639, 240), 4);
    EXPECT_EQ(px(0, 240), 4);
}

TEST_F(Graphics, DrawingColourAndFillPersistBetweenCalls) {
    setcolor(12);
    setfillstyle(1, 34);
    bar(0, 0, 0, 0);
    settextstyle(0, 0, 1);
    line(5, 5, 5, 5);
    putpixel(7, 7, 99); /* takes its own colour and changes neither */
    bar(1, 0, 1, 0);
    rectangle(9, 9, 9, 9);
    outtextxy(20, 20, "8");
    EXPECT_EQ(px(0, 0), 34);
    EXPECT_EQ(px(1, 0), 34);
    EXPECT_EQ(px(5, 5), 12);
    EXPECT_EQ(px(7, 7), 99);
    EXPECT_EQ(px(9, 9), 12);
    EXPECT_GT(count(12), 2); /* the text took the drawing colour too */
    EXPECT_EQ(gfx_color(), 12);
    EXPECT_EQ(gfx_fill_color(), 34);
}

TEST_F(Graphics, TextIsTransparentAndStartsAtItsTopLeft) {
    setfillstyle(1, 9);
    bar(100, 100, 131, 107);
    setcolor(15);
    outtextxy(100, 100, "8888");
    int lit = 0, minx = 999, miny = 999, maxx = -1, maxy = -1;
    for (int y = 96; y < 112; y++)
        for (int x = 96; x < 140; x++) {
            if (px(x, y) != 15) continue;
            lit++;
            minx = std::min(minx, x), maxx = std::max(maxx, x);
            miny = std::min(miny, y), maxy = std::max(maxy, y);
        }
    EXPECT_GT(lit, 0);
    EXPECT_GE(minx, 100);
    EXPECT_GE(miny, 100);
    EXPECT_LE(maxx, 130); /* four 8-pixel cells, the last column of each blank */
    EXPECT_LE(maxy, 106);
    EXPECT_EQ(px(131, 107), 9); /* the background is left as it was */
    EXPECT_EQ(count(9) + lit, 32 * 8);
}

TEST_F(Graphics, CleardeviceClearsToColourZero) {
    setfillstyle(1, 200);
    bar(0, 0, 639, 479);
    cleardevice();
    EXPECT_EQ(count(0), GFX_W * GFX_H);
}

TEST_F(Graphics, DacTakesIndexThenRedGreenBlueAndMovesOn) {
    outportb(0x3C8, 10);
    const uint8_t seq[] = {1, 2, 3, 4, 5, 6, 70};
    for (uint8_t v : seq) outportb(0x3C9, v);
    EXPECT_EQ(gfx_palette[10][0], 1);
    EXPECT_EQ(gfx_palette[10][2], 3);
    EXPECT_EQ(gfx_palette[11][0], 4);
    EXPECT_EQ(gfx_palette[11][2], 6);
    EXPECT_EQ(gfx_palette[12][0], 70 & 63); /* six bits per component */
    outportb(0x3C8, 255);
    for (int i = 0; i < 6; i++) outportb(0x3C9, 9);
    EXPECT_EQ(gfx_palette[0][2], 9); /* the index wraps after entry 255 */
    uint8_t before[256][3];
    std::memcpy(before, gfx_palette, sizeof before);
    outportb(0x3C7, 3); /* other ports are ignored */
    outportb(0x3C9 + 1, 3);
    EXPECT_EQ(std::memcmp(before, gfx_palette, sizeof before), 0);
}

TEST_F(Graphics, DefaultPaletteIsTheConventionalOne) {
    struct Entry {
        int index, r, g, b;
    } const expected[] = {
        {0, 0, 0, 0},      {1, 0, 0, 42},   {6, 42, 21, 0},    {7, 42, 42, 42},  {8, 21, 21, 21},
        {15, 63, 63, 63},  {16, 0, 0, 0},   {23, 24, 24, 24},  {31, 63, 63, 63}, {32, 0, 0, 63},
        {40, 63, 0, 0},    {48, 0, 63, 0},  {55, 0, 16, 63},   {56, 31, 31, 63}, {104, 0, 0, 28},
        {128, 14, 14, 28}, {176, 0, 0, 16}, {247, 11, 12, 16}, {248, 0, 0, 0},   {252, 0, 0, 0},
    };
    for (const Entry &e : expected) {
        SCOPED_TRACE(e.index);
        EXPECT_EQ(gfx_palette[e.index][0], e.r);
        EXPECT_EQ(gfx_palette[e.index][1], e.g);
        EXPECT_EQ(gfx_palette[e.index][2], e.b);
    }
}

TEST(GraphicsFailure, DrawingWithoutModeWritesTheMessageAndExits255) {
    tg_reset();
    script_open_fails = true;
    int status = ended_with(init_card);
    EXPECT_EQ(status, 255);
    EXPECT_EQ(script_stdout(), "\nBGI Error: Graphics not initialized (use 'initgraph')\n\n");
    EXPECT_FALSE(script_window_open());
}

} // namespace

namespace {

bool covered(int x, int y) {
    for (const host_rect &r : script_rects())
        if (x >= r.l && x <= r.r && y >= r.t && y <= r.b) return true;
    return false;
}

// A present hands the host exactly the regions that changed since the last one.
TEST_F(Graphics, PresentHandsOverWhatChanged) {
    gfx_present();
    ASSERT_EQ(script_rects().size(), 1u); /* the first present is the whole screen */
    EXPECT_EQ(script_rects()[0].r, 639);
    EXPECT_EQ(script_rects()[0].b, 479);
    int frames = script_frames();
    gfx_present();
    EXPECT_EQ(script_frames(), frames); /* nothing changed, nothing to show */

    uint8_t before[GFX_H][GFX_W];
    std::memcpy(before, gfx_screen, sizeof before);
    setfillstyle(1, 9);
    bar(131, 1, 133, 3);
    putpixel(534, 2, 9);
    setcolor(7);
    outtextxy(484, 404, "99");
    setfillstyle(1, 0);
    bar(300, 300, 310, 310); /* drawn, but no pixel changed */
    gfx_present();
    long area = 0;
    for (const host_rect &r : script_rects()) area += long(r.r - r.l + 1) * (r.b - r.t + 1);
    EXPECT_LT(area, 2000); /* not the screen, not even a band across it */
    for (int y = 0; y < GFX_H; y++)
        for (int x = 0; x < GFX_W; x++)
            if (gfx_screen[y][x] != before[y][x]) {
                ASSERT_TRUE(covered(x, y)) << x << ", " << y;
            }

    outportb(0x3C8, 3); /* a palette change shows everywhere */
    outportb(0x3C9, 1);
    gfx_present();
    ASSERT_EQ(script_rects().size(), 1u);
    EXPECT_EQ(script_rects()[0].l, 0);
    EXPECT_EQ(script_rects()[0].b, 479);
}

// What a window shows when it takes in only the rectangles that each present hands it.
class Shown {
  public:
    Shown() { std::memset(px_, 0xEE, sizeof px_); }
    void take() {
        if (script_frames() == frames_) return;
        frames_ = script_frames();
        for (const host_rect &r : script_rects())
            for (int y = r.t; y <= r.b; y++)
                std::memcpy(&px_[y][r.l], &gfx_screen[y][r.l], size_t(r.r - r.l + 1));
    }
    ::testing::AssertionResult is_the_screen() const {
        for (int y = 0; y < GFX_H; y++)
            for (int x = 0; x < GFX_W; x++)
                if (px_[y][x] != gfx_screen[y][x])
                    return ::testing::AssertionFailure()
                           << "(" << x << ", " << y << ") shows " << int(px_[y][x]) << ", not "
                           << int(gfx_screen[y][x]);
        return ::testing::AssertionSuccess();
    }

  private:
    uint8_t px_[GFX_H][GFX_W];
    int frames_ = 0;
};

// Pixels changed and then changed back: each present still hands over every pixel that
// differs from what the window last showed, the last row of a band and of the screen too.
TEST_F(Graphics, PresentShowsAChangeUndoneAtTheEndOfABand) {
    Shown window;
    gfx_present();
    window.take();
    ASSERT_TRUE(window.is_the_screen());
    struct {
        int x, y;
    } const spots[] = {{200, 10}, {205, 12}, {300, 50}, {639, 479}, {0, 478}};
    for (auto undo : {false, true}) {
        SCOPED_TRACE(undo ? "changed back" : "changed");
        for (auto p : spots) putpixel(p.x, p.y, undo ? 0 : 9);
        gfx_present();
        window.take();
        EXPECT_TRUE(window.is_the_screen());
    }
    for (auto undo : {false, true}) { /* one pixel at a time: the band's first row is its last */
        for (auto p : spots) {
            SCOPED_TRACE(std::to_string(p.x) + ", " + std::to_string(p.y));
            putpixel(p.x, p.y, undo ? 0 : 12);
            gfx_present();
            window.take();
            EXPECT_TRUE(window.is_the_screen());
        }
    }
}

// Every drawing routine marks the rows it writes: after any of them, what a window takes in
// from the present is the whole screen, over a screen drawn on all over before.
TEST_F(Graphics, PresentFindsWhatEachRoutineDrew) {
    static const struct {
        const char *name;
        void (*draw)();
    } cases[] = {
        {"bar", [] { setfillstyle(1, 9), bar(630, 470, 700, 500); }},
        {"rectangle", [] { setcolor(9), rectangle(5, 100, 300, 476); }},
        {"diagonal line", [] { setcolor(9), line(-20, 3, 639, 479); }},
        {"steep line", [] { setcolor(9), line(17, 0, 18, 479); }},
        {"putpixel", [] { putpixel(639, 479, 9); }},
        {"bitmap text", [] { setcolor(9), outtextxy(300, 473, "Wg"); }},
        {"large bitmap text", [] { setcolor(9), settextstyle(0, 0, 3), outtextxy(0, 455, "M"); }},
        {"stroked text", [] { setcolor(9), settextstyle(3, 0, 0), outtextxy(40, 300, "Tg"); }},
        {"cleardevice", [] { cleardevice(); }},
        {"marked rows",
         [] {
             gfx_mark_rows(470, 479);
             setfillstyle(1, 9);
             gfx_marked_bar(0, 470, 639, 479);
             gfx_mark_rows(-5, 0);
             gfx_marked_putpixel(0, 0, 9);
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        tg_graphics();
        for (int y = 0; y < GFX_H; y++)
            for (int x = 0; x < GFX_W; x++) putpixel(x, y, 200 + (x * 7 + y) % 5);
        Shown window;
        gfx_present();
        window.take();
        c.draw();
        gfx_present();
        window.take();
        EXPECT_TRUE(window.is_the_screen());
    }
}

} // namespace
