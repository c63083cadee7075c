// A run with a command line's own keys and pointer through the scripted host: moves, the
// picker's moves and Esc, i, clicks and strokes on the grid, the preview and the swatches,
// FILE's unsaved mark; and a run without one, which ignores all of it.
#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "../param_name.h"
#include "core/state.h"
#include "display/graphics.h"
#include "file/file.h"
#include "host/script.h"
#include "png_fixture.h"
#include "support.h"

int tessaglyph_main(int argc = 1, char **argv = nullptr); /* main, as the tests link it */

namespace {

constexpr int UP = 72, DOWN = 80, LEFT = 75, RIGHT = 77, HOME = 71, END = 79, PGUP = 73, PGDN = 81;

// Reads for the scripted host: characters, and an extended key as {0, code}.
void keys(const std::vector<int> &reads) {
    for (int r : reads) script_key(r);
}
void ext(int code) {
    script_key(0);
    script_key(code);
}
void click(int button, int x, int y) {
    script_pointer(HOST_PRESS, button, x, y);
    script_pointer(HOST_RELEASE, button, x, y);
}

// Screen pixel at the middle of glyph cell (x, y), and of its preview pixel.
int gx(int x) {
    return 132 + 4 * x;
}
int gy(int y) {
    return 2 + 4 * y;
}

int cell(int x, int y) {
    return px(132 + 4 * x, 2 + 4 * y);
}
int preview(int x, int y) {
    return px(534 + x, 2 + y);
}

struct Cell {
    int x, y;
    bool operator==(const Cell &o) const { return x == o.x && y == o.y; }
};

// The cells showing the cursor mark.
std::vector<Cell> marks() {
    std::vector<Cell> found;
    for (int x = 0; x < font_sizeX; x++)
        for (int y = 0; y < font_sizeY; y++)
            if (cell(x, y) == 253) found.push_back({x, y});
    return found;
}

bool sample_is(int c) {
    for (int y = 381; y <= 402; y++)
        for (int x = 2; x <= 126; x++)
            if (px(x, y) != c) return false;
    return true;
}

// The swatch frame at (col, row) in colour c: the four sides between their corners (which
// the frames around share).
bool frame_is(int col, int row, int c) {
    for (int x = 8 * col + 1; x < 8 * col + 8; x++)
        if (px(x, 201 + 11 * row) != c || px(x, 212 + 11 * row) != c) return false;
    for (int y = 202 + 11 * row; y < 212 + 11 * row; y++)
        if (px(8 * col, y) != c || px(8 * col + 8, y) != c) return false;
    return true;
}

// Pixels of colour c on the swatch grid's lines.
int on_lines(int c) {
    int n = 0;
    for (int y = 201; y <= 377; y++)
        for (int x = 0; x <= 128; x++)
            if (((y - 201) % 11 == 0 || x % 8 == 0) && px(x, y) == c) n++;
    return n;
}

// Every swatch frame side back in 255: no frame is left on the grid.
bool no_frame() {
    for (int k = 0; k <= 16; k++)
        for (int i = 0; i <= 128; i++)
            if (px(i, 201 + 11 * k) != 255) return false;
    for (int k = 0; k <= 16; k++)
        for (int i = 201; i <= 377; i++)
            if (px(8 * k, i) != 255) return false;
    return true;
}

std::vector<std::string> listing(const std::string &dir) {
    return tg_listing(dir);
}

// A glyph file in the editor's palette: pixel (x, y) is index 10 * x + y + 100, its bKGD 7.
std::vector<uint8_t> glyph_png(int w, int h) {
    file_screen_palette();
    PngPicture s;
    s.w = w, s.h = h, s.bkgd = 7;
    for (auto &c : file_rgb) s.plte.insert(s.plte.end(), c, c + 3);
    s.pixel = [](int x, int y) { return Sample{{uint16_t(10 * x + y + 100)}}; };
    return make_png(s);
}
int original(int x, int y) {
    return 10 * x + y + 100;
}

class Input : public Clean {
  protected:
    void SetUp() override {
        Clean::SetUp();
        char t[] = "/tmp/tg_input_XXXXXX";
        ASSERT_TRUE(mkdtemp(t));
        dir_ = t;
        setenv("TMPDIR", dir_.c_str(), 1);
        file_ = dir_ + "/g.png";
    }
    void TearDown() override {
        unsetenv("TMPDIR");
        (void)!system(("rm -rf '" + dir_ + "'").c_str());
    }
    // The program with these arguments; the status it ended with.
    int run(std::vector<std::string> args) { return tg_run(std::move(args)); }
    // FILE holding a 10 x 8 glyph, opened with the reads queued; they run out before q, so the
    // screen is the one they leave.
    void open_glyph() {
        ASSERT_TRUE(write_file(file_, glyph_png(10, 8)));
        ASSERT_EQ(run({file_}), 0);
    }
    std::string dir_, file_;
};

/* ---- keys that move ---- */

struct MoveCase {
    const char *name;
    int sx, sy;             /* where the digits take the cursor first */
    std::vector<int> reads; /* then these */
    int ex, ey;             /* where it ends */
};

class RunMoves : public Input, public ::testing::WithParamInterface<MoveCase> {};

TEST_P(RunMoves, AsTheDigitPadOnceEach) {
    const MoveCase &c = GetParam();
    for (int i = 0; i < c.sx; i++) script_key('6');
    for (int i = 0; i < c.sy; i++) script_key('2');
    keys(c.reads);
    open_glyph();
    ASSERT_EQ(marks(), (std::vector<Cell>{{c.ex, c.ey}}));
    EXPECT_TRUE(text_at(484, 404, std::to_string(c.ex + 1).c_str()));
    EXPECT_TRUE(text_at(484, 414, std::to_string(c.ey + 1).c_str()));
    EXPECT_TRUE(text_at(316, 437, std::to_string(original(c.ex, c.ey)).c_str()));
    if (c.ex != c.sx || c.ey != c.sy) {
        EXPECT_EQ(cell(c.sx, c.sy), original(c.sx, c.sy));
    }
    for (int x = 0; x < 10; x++) /* nothing put on the way */
        for (int y = 0; y < 8; y++) ASSERT_EQ(font_size[x][y], original(x, y));
}

INSTANTIATE_TEST_SUITE_P(
    Keys, RunMoves,
    ::testing::Values(
        MoveCase{"up", 4, 4, {0, UP}, 4, 3}, MoveCase{"down", 4, 4, {0, DOWN}, 4, 5},
        MoveCase{"left", 4, 4, {0, LEFT}, 3, 4}, MoveCase{"right", 4, 4, {0, RIGHT}, 5, 4},
        MoveCase{"home", 4, 4, {0, HOME}, 3, 3}, MoveCase{"end", 4, 4, {0, END}, 3, 5},
        MoveCase{"page_up", 4, 4, {0, PGUP}, 5, 3}, MoveCase{"page_down", 4, 4, {0, PGDN}, 5, 5},
        MoveCase{"h", 4, 4, {'h'}, 3, 4}, MoveCase{"j", 4, 4, {'j'}, 4, 5},
        MoveCase{"k", 4, 4, {'k'}, 4, 3}, MoveCase{"l", 4, 4, {'l'}, 5, 4},
        MoveCase{"up_at_the_top", 4, 0, {0, UP}, 4, 0},
        MoveCase{"right_at_the_right", 9, 4, {0, RIGHT}, 9, 4},
        MoveCase{"l_at_the_right", 9, 4, {'l'}, 9, 4},
        /* a diagonal moves only when both coordinates can */
        MoveCase{"home_along_the_top", 4, 0, {0, HOME}, 4, 0},
        MoveCase{"page_down_along_the_bottom", 4, 7, {0, PGDN}, 4, 7},
        MoveCase{"end_along_the_left", 0, 4, {0, END}, 0, 4},
        MoveCase{"three_ups", 4, 4, {0, UP, 0, UP, 0, UP}, 4, 1},
        /* an extended code that is no move is taken whole: F1 (59, ';') */
        MoveCase{"f1_then_down", 4, 4, {0, 59, 0, DOWN}, 4, 5}),
    [](const auto &info) { return std::string(info.param.name); });

/* ---- the picker ---- */

struct PickCase {
    const char *name;
    std::vector<int> reads; /* after c, before the space */
    int chosen;
};

class RunPickerMoves : public Input, public ::testing::WithParamInterface<PickCase> {};

TEST_P(RunPickerMoves, MoveTheFrameAs8246) {
    script_key('c');
    keys(GetParam().reads);
    script_key(' ');
    open_glyph();
    EXPECT_EQ(choice_color, GetParam().chosen);
    EXPECT_TRUE(text_at(260, 447, std::to_string(GetParam().chosen).c_str()));
    EXPECT_TRUE(sample_is(GetParam().chosen));
    EXPECT_TRUE(no_frame());
}

INSTANTIATE_TEST_SUITE_P(
    Keys, RunPickerMoves,
    ::testing::Values(PickCase{"right", {0, RIGHT}, 16}, PickCase{"down", {0, DOWN}, 1},
                      PickCase{"right_right_down", {0, RIGHT, 0, RIGHT, 0, DOWN}, 33},
                      PickCase{"then_up_and_left", {0, RIGHT, 0, DOWN, 0, UP, 0, LEFT}, 0},
                      PickCase{"l", {'l'}, 16}, PickCase{"j", {'j'}, 1},
                      PickCase{"l_j_k_h", {'l', 'l', 'j', 'j', 'k', 'h'}, 17},
                      PickCase{"left_at_the_edge", {0, LEFT, 'h', 0, UP, 'k'}, 0},
                      PickCase{"home_no_move", {0, HOME, 0, PGDN}, 0}),
    [](const auto &info) { return std::string(info.param.name); });

// The frame while the picker waits: at the swatch the arrow took it to, the old place erased.
TEST_F(Input, AnArrowInThePickerMovesTheFrameOnce) {
    keys({'c', 0, RIGHT, 0, DOWN});
    open_glyph();
    EXPECT_TRUE(frame_is(1, 1, 1));
    EXPECT_TRUE(frame_is(0, 0, 255));
    EXPECT_EQ(on_lines(1), 2 * 9 + 2 * 12 - 4); /* that frame alone */
}

// Esc after c: the drawing colour, the former colour, their readouts and the sample box as
// before c; the frame gone; later keys edit again.
TEST_F(Input, EscLeavesThePickerOfCUnchanged) {
    keys({'c', '2', ' ', 'c', '6', '6', '2', 27});
    open_glyph();
    EXPECT_EQ(choice_color, 1);
    EXPECT_EQ(before_color, 0);
    EXPECT_TRUE(text_at(260, 447, "1"));
    EXPECT_TRUE(text_at(252, 457, "0"));
    EXPECT_TRUE(sample_is(1));
    EXPECT_TRUE(no_frame());
    ASSERT_EQ(marks(), (std::vector<Cell>{{0, 0}}));

    tg_reset(); /* and a space after it puts the colour kept */
    keys({'c', '2', ' ', 'c', '6', '6', 27, '6', ' '});
    open_glyph();
    EXPECT_EQ(font_size[1][0], 1);
    EXPECT_EQ(preview(1, 0), 1);
}

// Esc after p: no fill, the background and its readout as they were, the sample box showing it.
TEST_F(Input, EscLeavesThePickerOfPUnchanged) {
    keys({'p', '6', '6', '2', 27});
    open_glyph();
    EXPECT_EQ(background_color, 7);
    EXPECT_TRUE(text_at(348, 467, "7"));
    EXPECT_TRUE(sample_is(7));
    EXPECT_TRUE(no_frame());
    for (int x = 0; x < 10; x++)
        for (int y = 0; y < 8; y++) {
            ASSERT_EQ(font_size[x][y], original(x, y));
            ASSERT_EQ(preview(x, y), original(x, y));
            if (x || y) {
                ASSERT_EQ(cell(x, y), original(x, y)) << x << "," << y;
            }
        }
    EXPECT_EQ(read_file(file_), glyph_png(10, 8)); /* nothing to save */
}

/* ---- i ---- */

TEST_F(Input, ITakesTheColourUnderTheCursor) {
    keys({'6', '6', '2', 'i', '2', ' '});
    open_glyph();
    EXPECT_EQ(choice_color, original(2, 1));
    EXPECT_TRUE(text_at(260, 447, "121"));
    EXPECT_TRUE(sample_is(121));
    EXPECT_TRUE(text_at(252, 457, "0")); /* the former colour as it was */
    EXPECT_EQ(font_size[2][2], 121);
    EXPECT_EQ(preview(2, 2), 121);
}

/* ---- the pointer on the glyph ---- */

struct ClickCase {
    const char *name;
    int button, x, y; /* the press and release */
    int cx, cy;       /* the cell it puts at, -1 for none */
};

class RunClicks : public Input, public ::testing::WithParamInterface<ClickCase> {};

// After c2 space (drawing colour 1) and a move to (1, 1), one click.
TEST_P(RunClicks, PutAtTheCellUnderThePointer) {
    const ClickCase &c = GetParam();
    keys({'c', '2', ' ', '3'});
    click(c.button, c.x, c.y);
    open_glyph();
    int want = c.button == 1 ? 1 : 7;
    for (int x = 0; x < 10; x++)
        for (int y = 0; y < 8; y++) {
            int expect = x == c.cx && y == c.cy ? want : original(x, y);
            ASSERT_EQ(font_size[x][y], expect) << x << "," << y;
            ASSERT_EQ(preview(x, y), expect) << x << "," << y;
        }
    Cell at = c.cx < 0 ? Cell{1, 1} : Cell{c.cx, c.cy};
    ASSERT_EQ(marks(), (std::vector<Cell>{at}));
    EXPECT_TRUE(text_at(484, 404, std::to_string(at.x + 1).c_str()));
    EXPECT_TRUE(text_at(484, 414, std::to_string(at.y + 1).c_str()));
    EXPECT_TRUE(text_at(316, 437, std::to_string(font_size[at.x][at.y]).c_str()));
    if (c.cx >= 0) { /* the old cell shows its colour */
        EXPECT_EQ(cell(1, 1), original(1, 1));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Pointer, RunClicks,
    ::testing::Values(ClickCase{"left_on_a_cell", 1, gx(4), gy(3), 4, 3},
                      ClickCase{"right_on_a_cell", 3, gx(4), gy(3), 4, 3},
                      ClickCase{"cell_top_left_line", 1, 130 + 4 * 6, 4 * 5, 6, 5},
                      ClickCase{"cell_bottom_right_inside", 1, 133 + 4 * 6, 3 + 4 * 5, 6, 5},
                      ClickCase{"last_cell", 1, gx(9), gy(7), 9, 7},
                      ClickCase{"first_cell", 1, 130, 0, 0, 0},
                      ClickCase{"past_the_glyph_right", 1, 130 + 4 * 10 + 1, gy(3), -1, -1},
                      ClickCase{"past_the_glyph_below", 1, gx(3), 4 * 8 + 1, -1, -1},
                      ClickCase{"grid_right_edge", 1, 530, gy(3), -1, -1},
                      ClickCase{"left_of_the_grid", 1, 129, gy(3), -1, -1},
                      ClickCase{"preview_left", 1, 534 + 4, 2 + 3, 4, 3},
                      ClickCase{"preview_right", 3, 534 + 9, 2 + 7, 9, 7},
                      ClickCase{"past_the_preview", 1, 534 + 10, 2 + 3, -1, -1},
                      ClickCase{"preview_frame", 1, 533, 2 + 3, -1, -1},
                      ClickCase{"middle_button", 2, gx(4), gy(3), -1, -1},
                      ClickCase{"off_the_screen", 1, -3, -3, -1, -1},
                      ClickCase{"off_the_screen_right", 1, 700, gy(3), -1, -1}),
    [](const auto &info) { return std::string(info.param.name); });

// A press, moves far apart (the pointer fast) and a release: every cell of the joined line
// painted and nothing else, the cursor at the end, and the whole stroke one step of undo.
TEST_F(Input, AStrokePaintsTheJoinedLineAsOneUndoStep) {
    keys({'c', '2', ' '});
    script_pointer(HOST_PRESS, 1, gx(0), gy(0));
    script_pointer(HOST_MOVE, 1, gx(9), gy(3));
    script_pointer(HOST_MOVE, 1, gx(9), gy(7));
    script_pointer(HOST_RELEASE, 1, gx(9), gy(7));
    open_glyph();
    std::vector<Cell> line = {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 1}, {5, 2}, {6, 2},
                              {7, 2}, {8, 3}, {9, 3}, {9, 4}, {9, 5}, {9, 6}, {9, 7}};
    for (int x = 0; x < 10; x++)
        for (int y = 0; y < 8; y++) {
            bool on = std::find(line.begin(), line.end(), Cell{x, y}) != line.end();
            ASSERT_EQ(font_size[x][y], on ? 1 : original(x, y)) << x << "," << y;
            ASSERT_EQ(preview(x, y), on ? 1 : original(x, y)) << x << "," << y;
            if (!(x == 9 && y == 7)) {
                ASSERT_EQ(cell(x, y), on ? 1 : original(x, y)) << x << "," << y;
            }
        }
    ASSERT_EQ(marks(), (std::vector<Cell>{{9, 7}}));

    for (int with_redo = 0; with_redo < 2; with_redo++) {
        tg_reset(); /* one u takes all of it back; Ctrl+R all of it again */
        keys({'c', '2', ' '});
        script_pointer(HOST_PRESS, 1, gx(0), gy(0));
        script_pointer(HOST_MOVE, 1, gx(9), gy(3));
        script_pointer(HOST_MOVE, 1, gx(9), gy(7));
        script_pointer(HOST_RELEASE, 1, gx(9), gy(7));
        keys({'u'});
        if (with_redo) keys({18});
        open_glyph();
        for (int x = 0; x < 10; x++)
            for (int y = 0; y < 8; y++) {
                bool on =
                    with_redo && std::find(line.begin(), line.end(), Cell{x, y}) != line.end();
                ASSERT_EQ(font_size[x][y], on ? 1 : original(x, y)) << x << "," << y;
                ASSERT_EQ(preview(x, y), on ? 1 : original(x, y)) << x << "," << y;
            }
    }
}

// A right stroke erases; a stroke that leaves the glyph paints only its cells, the cursor
// stays on the last of them, and it paints again from where the pointer comes back.
TEST_F(Input, AStrokeOffTheGlyphPaintsOnlyItsCells) {
    script_pointer(HOST_PRESS, 3, gx(1), gy(6));
    script_pointer(HOST_MOVE, 3, gx(-3), gy(6));  /* off to the left, across (0, 6) */
    script_pointer(HOST_MOVE, 3, gx(-3), gy(10)); /* and down, off the glyph and the grid */
    open_glyph();
    for (int x = 0; x < 10; x++)
        for (int y = 0; y < 8; y++) {
            bool on = y == 6 && x <= 1;
            ASSERT_EQ(font_size[x][y], on ? 7 : original(x, y)) << x << "," << y;
        }
    ASSERT_EQ(marks(), (std::vector<Cell>{{0, 6}}));

    tg_reset(); /* back on the glyph from off it: the line joined from outside */
    script_pointer(HOST_PRESS, 3, gx(1), gy(6));
    script_pointer(HOST_MOVE, 3, gx(-2), gy(6));
    script_pointer(HOST_MOVE, 3, gx(-2), gy(4));
    script_pointer(HOST_MOVE, 3, gx(1), gy(4));
    script_pointer(HOST_RELEASE, 3, gx(1), gy(4));
    open_glyph();
    for (int x = 0; x < 10; x++)
        for (int y = 0; y < 8; y++) {
            bool on = (y == 6 || y == 4) && x <= 1;
            ASSERT_EQ(font_size[x][y], on ? 7 : original(x, y)) << x << "," << y;
        }
    ASSERT_EQ(marks(), (std::vector<Cell>{{1, 4}}));

    tg_reset(); /* just above the grid is off the glyph, not its top row */
    script_pointer(HOST_PRESS, 3, gx(1), gy(1));
    script_pointer(HOST_MOVE, 3, gx(1), -2);
    script_pointer(HOST_MOVE, 3, gx(6), -2);
    script_pointer(HOST_MOVE, 3, 128, -2); /* then down just left of it */
    script_pointer(HOST_MOVE, 3, 128, gy(6));
    script_pointer(HOST_RELEASE, 3, 128, gy(6));
    open_glyph();
    for (int x = 0; x < 10; x++)
        for (int y = 0; y < 8; y++) {
            bool on = x == 1 && y <= 1;
            ASSERT_EQ(font_size[x][y], on ? 7 : original(x, y)) << x << "," << y;
        }
    ASSERT_EQ(marks(), (std::vector<Cell>{{1, 0}}));

    tg_reset(); /* a press off the glyph begins no stroke, though the pointer comes onto it */
    script_pointer(HOST_PRESS, 1, gx(12), gy(2));
    script_pointer(HOST_MOVE, 1, gx(8), gy(2));
    script_pointer(HOST_RELEASE, 1, gx(8), gy(2));
    open_glyph();
    for (int x = 0; x < 10; x++)
        for (int y = 0; y < 8; y++) ASSERT_EQ(font_size[x][y], original(x, y)) << x << "," << y;
    ASSERT_EQ(marks(), (std::vector<Cell>{{0, 0}}));
}

// Moves to the ends of the int range: the stroke goes on, painting only the glyph's cells
// its lines cross, and the cursor stays on the glyph.
TEST_F(Input, MovesFarOffTheScreenPaintOnlyTheGlyph) {
    keys({'c', '2', ' '});
    script_pointer(HOST_PRESS, 1, gx(2), gy(2));
    script_pointer(HOST_MOVE, 1, INT_MAX, gy(2));
    script_pointer(HOST_MOVE, 1, INT_MAX, INT_MIN);
    script_pointer(HOST_MOVE, 1, INT_MIN, INT_MIN);
    script_pointer(HOST_MOVE, 1, INT_MIN, INT_MAX);
    script_pointer(HOST_MOVE, 1, gx(2), gy(5));
    script_pointer(HOST_RELEASE, 1, gx(2), gy(5));
    open_glyph();
    for (int x = 0; x < 10; x++)
        for (int y = 0; y < 8; y++) {
            /* along row 2 to the right; then back from the bottom left along the diagonal */
            bool on = (y == 2 && x >= 2) || (x == 2 && y == 5) || (x == 1 && y == 6) ||
                      (x == 0 && y == 7);
            ASSERT_EQ(font_size[x][y], on ? 1 : original(x, y)) << x << "," << y;
        }
    ASSERT_EQ(marks(), (std::vector<Cell>{{2, 5}}));
}

// Moves with no button down since the release, or since a key ended the stroke, paint nothing;
// each stroke is a step of undo of its own.
TEST_F(Input, MovesAfterAReleaseOrAKeyPaintNothing) {
    keys({'c', '2', ' '});
    script_pointer(HOST_PRESS, 1, gx(0), gy(0));
    script_pointer(HOST_RELEASE, 1, gx(0), gy(0));
    script_pointer(HOST_MOVE, 1, gx(5), gy(0));
    script_pointer(HOST_PRESS, 1, gx(0), gy(2));
    script_key('3');
    script_pointer(HOST_MOVE, 1, gx(5), gy(2));
    open_glyph();
    for (int x = 0; x < 10; x++)
        for (int y = 0; y < 8; y++) {
            bool on = x == 0 && (y == 0 || y == 2);
            ASSERT_EQ(font_size[x][y], on ? 1 : original(x, y)) << x << "," << y;
        }
    ASSERT_EQ(marks(), (std::vector<Cell>{{1, 3}}));

    tg_reset(); /* u with the button still held takes back the stroke so far */
    keys({'c', '2', ' '});
    script_pointer(HOST_PRESS, 1, gx(0), gy(0));
    script_pointer(HOST_MOVE, 1, gx(2), gy(0));
    keys({'u'});
    script_pointer(HOST_MOVE, 1, gx(2), gy(2));
    script_pointer(HOST_RELEASE, 1, gx(2), gy(2));
    open_glyph();
    for (int x = 0; x < 10; x++)
        for (int y = 0; y < 8; y++) ASSERT_EQ(font_size[x][y], original(x, y)) << x << "," << y;
    EXPECT_TRUE(text_at(396, 424, "g.png "));

    tg_reset(); /* two strokes are two steps: u takes back the second alone */
    keys({'c', '2', ' '});
    script_pointer(HOST_PRESS, 1, gx(0), gy(0));
    script_pointer(HOST_MOVE, 1, gx(2), gy(0));
    script_pointer(HOST_RELEASE, 1, gx(2), gy(0));
    script_pointer(HOST_PRESS, 1, gx(0), gy(2));
    script_pointer(HOST_MOVE, 1, gx(2), gy(2));
    script_pointer(HOST_RELEASE, 1, gx(2), gy(2));
    keys({'u'});
    open_glyph();
    for (int x = 0; x < 10; x++)
        for (int y = 0; y < 8; y++) {
            bool on = x <= 2 && y == 0;
            ASSERT_EQ(font_size[x][y], on ? 1 : original(x, y)) << x << "," << y;
        }
}

/* ---- the pointer on the swatches ---- */

// Outside the picker, a click on a swatch: the drawing colour, as c and a space on it leave it.
TEST_F(Input, ASwatchClickedOutsideThePickerIsTheDrawingColour) {
    keys({'c', '2', ' '});
    click(1, 8 * 5 + 4, 201 + 11 * 3 + 5);
    keys({'6', ' '});
    open_glyph();
    EXPECT_EQ(choice_color, 83);
    EXPECT_EQ(before_color, 1);
    EXPECT_TRUE(text_at(260, 447, "83"));
    EXPECT_TRUE(text_at(252, 457, "1"));
    EXPECT_TRUE(sample_is(83));
    EXPECT_TRUE(no_frame());
    EXPECT_EQ(font_size[1][0], 83);
    EXPECT_EQ(preview(1, 0), 83);
    ASSERT_EQ(marks(), (std::vector<Cell>{{1, 0}}));
}

struct SwatchCase {
    int x, y, chosen; /* the click and the colour it chooses, -1 for none */
};

class RunSwatches : public Input, public ::testing::WithParamInterface<SwatchCase> {};

// In the picker of c, a click on a swatch chooses it as a space there does, and the space
// then puts it; elsewhere the picker goes on, and the space takes the swatch under the frame.
TEST_P(RunSwatches, AClickInThePickerChooses) {
    const SwatchCase &c = GetParam();
    keys({'c', '6'});
    click(1, c.x, c.y);
    keys({' '});
    open_glyph();
    int chosen = c.chosen < 0 ? 16 : c.chosen;
    EXPECT_EQ(choice_color, chosen);
    EXPECT_TRUE(text_at(260, 447, std::to_string(chosen).c_str()));
    EXPECT_TRUE(sample_is(chosen));
    EXPECT_TRUE(no_frame());
    ASSERT_EQ(marks(), (std::vector<Cell>{{0, 0}}));
    EXPECT_EQ(font_size[0][0], c.chosen < 0 ? original(0, 0) : c.chosen);
}

INSTANTIATE_TEST_SUITE_P(Pointer, RunSwatches,
                         ::testing::Values(SwatchCase{8 * 5 + 4, 201 + 11 * 3 + 5, 83},
                                           SwatchCase{0, 201, 0}, SwatchCase{127, 376, 255},
                                           SwatchCase{8 * 15 + 1, 201 + 11 * 0 + 1, 240},
                                           /* a line is the swatch's right or below it */
                                           SwatchCase{60, 212, 113}, SwatchCase{8, 250, 20},
                                           SwatchCase{128, 300, -1}, SwatchCase{60, 377, -1},
                                           SwatchCase{60, 200, -1}, SwatchCase{gx(2), gy(2), -1}),
                         [](const auto &info) {
                             return param_name(info.index, std::to_string(info.param.x) + " " +
                                                               std::to_string(info.param.y));
                         });

// p, then a click on a swatch: the whole glyph filled with it, the background readout it.
TEST_F(Input, ASwatchClickedInThePickerOfPFills) {
    keys({'p'});
    click(1, 8 * 2 + 4, 201 + 11 * 9 + 5);
    open_glyph();
    EXPECT_EQ(background_color, 41);
    EXPECT_TRUE(text_at(348, 467, "41"));
    for (int x = 0; x < 10; x++)
        for (int y = 0; y < 8; y++) ASSERT_EQ(font_size[x][y], 41);
}

// Clicks off the grid, the preview and the swatches, or with the middle button, change no pixel.
TEST_F(Input, ClicksElsewhereChangeNothing) {
    keys({'c', '2', ' ', '3'});
    open_glyph();
    std::vector<uint8_t> before(&gfx_screen[0][0], &gfx_screen[0][0] + GFX_W * GFX_H);

    tg_reset();
    keys({'c', '2', ' ', '3'});
    for (auto [x, y] : std::vector<std::pair<int, int>>{{60, 100},
                                                        {200, 410},
                                                        {200, 470},
                                                        {580, 200},
                                                        {580, 50},
                                                        {60, 390},
                                                        {60, 440},
                                                        {128, 300},
                                                        {gx(12), gy(3)},
                                                        {gx(3), gy(20)},
                                                        {639, 479},
                                                        {-1, 240},
                                                        {640, 240}}) {
        click(1, x, y);
        click(3, x, y);
    }
    click(2, gx(2), gy(2));
    click(2, 8 * 5 + 4, 201 + 11 * 3 + 5);
    open_glyph();
    EXPECT_EQ(std::memcmp(before.data(), gfx_screen, before.size()), 0);
    EXPECT_EQ(choice_color, 1);
}

/* ---- the unsaved mark ---- */

// FILE's name with '*' after it while the glyph differs from what FILE holds: after a put,
// not after u back to it, again after Ctrl+R, not after Ctrl+S.
struct MarkCase {
    const char *name;
    std::vector<int> reads;
    bool marked;
};
class RunMark : public Input, public ::testing::WithParamInterface<MarkCase> {};

TEST_P(RunMark, StandsAfterTheNameWhileUnsaved) {
    keys(GetParam().reads);
    open_glyph();
    std::string shown = GetParam().marked ? "g.png*" : "g.png";
    EXPECT_TRUE(text_at(300, 424, ("File Name = " + shown).c_str()));
    for (int y = 424; y <= 431; y++)
        for (int x = 396 + 8 * int(shown.size()); x <= 529; x++)
            ASSERT_EQ(px(x, y), 0) << x << "," << y;
}

INSTANTIATE_TEST_SUITE_P(
    Edits, RunMark,
    ::testing::Values(
        MarkCase{"opened", {}, false}, MarkCase{"moved", {'3', 0, RIGHT}, false},
        MarkCase{"put", {'c', '2', ' ', ' '}, true},
        MarkCase{"put_again_the_same", {'3', 'i', ' '}, false},
        MarkCase{"undone", {'c', '2', ' ', ' ', 'u'}, false},
        MarkCase{"redone", {'c', '2', ' ', ' ', 'u', 18}, true},
        MarkCase{"saved", {'c', '2', ' ', ' ', 19}, false},
        MarkCase{"saved_then_put", {'c', '2', ' ', ' ', 19, '6', ' '}, true},
        MarkCase{"saved_then_undone", {'c', '2', ' ', ' ', 19, 'u'}, true},
        MarkCase{"background", {'p', '2', ' '}, true},
        MarkCase{"put_back_by_hand", {'i', 'c', 0, DOWN, ' ', ' ', 'c', 0, UP, ' ', ' '}, false}),
    [](const auto &info) { return std::string(info.param.name); });

// A press on the glyph marks it at once; Ctrl+S after the click takes the mark away.
TEST_F(Input, AppearsAtAStrokeAndGoesAtCtrlS) {
    keys({'c', '2', ' '});
    script_pointer(HOST_PRESS, 1, gx(2), gy(2));
    open_glyph();
    EXPECT_TRUE(text_at(396, 424, "g.png*"));

    tg_reset();
    keys({'c', '2', ' '});
    click(1, gx(2), gy(2));
    script_key(19);
    open_glyph();
    EXPECT_TRUE(text_at(396, 424, "g.png"));
    EXPECT_EQ(px(396 + 40 + 2, 426), 0);
    EXPECT_FALSE(file_changed());
    Indexed back;
    ASSERT_TRUE(read_indexed(read_file(file_), back));
    EXPECT_EQ(back.index[2 * 10 + 2], 1);
}

// A name that fills the box gives its last character for the mark.
TEST_F(Input, ALongNameGivesItsLastPlaceToTheMark) {
    file_ = dir_ + "/a-very-long-file-name.png";
    keys({' '});
    open_glyph();
    EXPECT_TRUE(text_at(396, 424, "a-very-long-fil*"));
    tg_reset();
    keys({' ', 'u'});
    open_glyph();
    EXPECT_TRUE(text_at(396, 424, "a-very-long-file"));
}

/* ---- all of it at random ---- */

// A seeded mix of every key and pointer event but q and Ctrl+S: before each wait, every cell
// but the cursor's shows its colour, the cursor's shows the mark (or its colour, if that is
// the mark's), the preview shows the glyph, and FILE's name has its mark exactly while the
// glyph differs from what FILE holds.
TEST_F(Input, AMixOfEverythingKeepsTheScreenTrue) {
    static std::string wrong;
    static int waits;
    wrong.clear(), waits = 0;
    uint32_t r = 2027;
    auto below = [&r](int n) {
        r = r * 1103515245u + 12345u;
        return int((r >> 8) % uint32_t(n));
    };
    static const int keys_used[] = {'1', '2', '3', '4', '6', '7', '8', '9', ' ', 'e', 'd',
                                    'c', 'p', 'i', 'u', 18,  'h', 'j', 'k', 'l', 27,  5};
    for (int n = 0; n < 3000; n++) {
        int kind = below(3);
        if (kind == 0) {
            script_key(keys_used[below(int(sizeof keys_used / sizeof *keys_used))]);
        } else if (kind == 1) {
            ext(std::vector<int>{UP, DOWN, LEFT, RIGHT, HOME, END, PGUP, PGDN,
                                 59}[size_t(below(9))]);
        } else { /* around the glyph's cells, its preview, the swatches, or anywhere */
            int at = below(4), x, y;
            if (at == 0) x = 124 + below(52), y = below(40) - 4;
            if (at == 1) x = 530 + below(16), y = below(14) - 2;
            if (at == 2) x = below(132), y = 198 + below(182);
            if (at == 3) x = below(680) - 20, y = below(520) - 20;
            int k = below(10);
            script_pointer(k < 3   ? HOST_PRESS
                           : k < 8 ? HOST_MOVE
                                   : HOST_RELEASE,
                           1 + below(3), x, y);
        }
    }
    script_on_wait = [] {
        waits++;
        if (!wrong.empty()) return;
        int off = 0;
        for (int x = 0; x < font_sizeX; x++)
            for (int y = 0; y < font_sizeY; y++) {
                if (preview(x, y) != font_size[x][y])
                    wrong = "preview " + std::to_string(x) + "," + std::to_string(y);
                if (cell(x, y) != font_size[x][y] && (cell(x, y) != 253 || off++))
                    wrong = "cell " + std::to_string(x) + "," + std::to_string(y);
            }
        bool mark = px(396 + 8 * 5 + 2, 424 + 3) != 0; /* the '*' after "g.png" */
        if (mark != file_changed()) wrong = "the unsaved mark";
        if (!wrong.empty()) wrong += " at wait " + std::to_string(waits);
    };
    open_glyph();
    EXPECT_EQ(wrong, "");
    EXPECT_GT(waits, 3000);
}

/* ---- without a command line ---- */

// The run with no arguments ignores every pointer read, arrow, h j k l, i and Esc: its screen
// is the one the same run shows without them, and it writes no file.
TEST_F(Input, WithoutACommandLineAllOfItIsIgnored) {
    auto queue = [](bool extra) {
        auto pointer_reads = [extra] {
            if (!extra) return;
            click(1, gx(2), gy(2));
            click(3, gx(1), gy(0));
            script_pointer(HOST_PRESS, 1, gx(0), gy(0));
            script_pointer(HOST_MOVE, 1, gx(4), gy(4));
            script_pointer(HOST_RELEASE, 1, gx(4), gy(4));
            click(1, 534 + 3, 2 + 3);
            click(1, 8 * 5 + 4, 201 + 11 * 3 + 5);
        };
        auto arrows = [extra] {
            if (!extra) return;
            for (int code : {UP, DOWN, LEFT, RIGHT, HOME, END, PGUP, PGDN}) ext(code);
            keys({'h', 'j', 'k', 'l', 'i', 27});
        };
        keys({'p'});
        arrows();
        pointer_reads();
        keys({'6', ' '});
        pointer_reads();
        arrows();
        keys({'6', '2', ' ', 'c'});
        pointer_reads();
        arrows();
        keys({'2', ' ', '3', ' '});
        arrows();
        pointer_reads();
    };
    std::string cwd(4096, '\0');
    ASSERT_TRUE(getcwd(cwd.data(), cwd.size()));
    ASSERT_EQ(chdir(dir_.c_str()), 0);
    std::vector<uint8_t> plain;
    for (bool extra : {false, true}) {
        tg_reset();
        script_stdin("5\n5\n");
        queue(extra);
        EXPECT_EQ(ended_with([] { tessaglyph_main(); }), 0);
        if (!extra) plain.assign(&gfx_screen[0][0], &gfx_screen[0][0] + GFX_W * GFX_H);
    }
    EXPECT_EQ(std::memcmp(plain.data(), gfx_screen, plain.size()), 0);
    EXPECT_EQ(background_color, 16);
    EXPECT_EQ(font_size[0][0], 16);
    EXPECT_EQ(font_size[1][1], 0);
    EXPECT_EQ(font_size[2][2], 1);
    EXPECT_TRUE(text_at(396, 424, "NONAME.TSG"));
    EXPECT_EQ(listing(dir_), std::vector<std::string>{});
    ASSERT_EQ(chdir(cwd.c_str()), 0);
}

} // namespace
