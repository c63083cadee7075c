// The colour picker: start position, moves and refusals, ignored keys, readouts, the frame.
#include <cctype>
#include <cstring>
#include <string>

#include "core/state.h"
#include "display/display.h"
#include "display/graphics.h"
#include "editing/editing.h"
#include "host/script.h"
#include "support.h"

namespace {

// Runs the picker over keys; the colour picked, or -1 when the keys ran out first.
int pick(int be, const std::string &keys) {
    for (char k : keys) script_key(uint8_t(k));
    try {
        return choose_color(be);
    } catch (const script_end &) {
        return -1;
    }
}

bool frame_in(int x, int y, int c) {
    for (int i = 0; i <= 8; i++)
        if (px(8 * x + i, 201 + 11 * y) != c || px(8 * x + i, 212 + 11 * y) != c) return false;
    for (int j = 0; j <= 11; j++)
        if (px(8 * x, 201 + 11 * y + j) != c || px(8 * x + 8, 201 + 11 * y + j) != c) return false;
    return true;
}

::testing::AssertionResult swatch_grid_intact() {
    for (int k = 0; k <= 16; k++)
        for (int i = 0; i <= 176; i++) {
            if (i <= 128 && px(i, 201 + 11 * k) != 255)
                return ::testing::AssertionFailure() << "row line " << k << " at x " << i;
            if (px(8 * k, 201 + i) != 255)
                return ::testing::AssertionFailure() << "column line " << k << " at y " << 201 + i;
        }
    return ::testing::AssertionSuccess();
}

bool sample_is(int c) {
    for (int y = 381; y <= 402; y++)
        for (int x = 2; x <= 126; x++)
            if (px(x, y) != c) return false;
    for (int x = 1; x <= 127; x++) /* the gap inside the outline stays 0 */
        if (px(x, 380) != 0 || px(x, 403) != 0) return false;
    return px(1, 390) == 0 && px(127, 390) == 0;
}

class Picker : public Clean {
  protected:
    void SetUp() override {
        Clean::SetUp();
        tg_screen(8, 8);
    }
};

TEST_F(Picker, SpaceAtOnceReturnsTheDrawingColourInBothUses) {
    choice_color = 37;
    before_color = 11;
    EXPECT_EQ(pick(0, " "), 37);
    EXPECT_TRUE(sample_is(37));
    EXPECT_TRUE(text_at(348, 467, "37"));
    EXPECT_EQ(before_color, 11);
    EXPECT_TRUE(text_at(252, 457, "0")); /* as drawn: a background pick never touches it */
    EXPECT_TRUE(text_at(260, 447, "0"));

    EXPECT_EQ(pick(1, " "), 37);
    EXPECT_EQ(before_color, 37);
    EXPECT_TRUE(text_at(252, 457, "37"));
    EXPECT_TRUE(text_at(260, 447, "37"));
    EXPECT_TRUE(text_at(348, 467, "37")); /* left from the background pick */
    EXPECT_EQ(choice_color, 37);          /* the caller stores the result */
}

struct PickCase {
    int start;
    const char *keys;
    int result;
};

void PrintTo(const PickCase &c, std::ostream *os) {
    *os << "from " << c.start << " keys \"" << c.keys << "\" picks " << c.result;
}

class PickerMoves : public ::testing::TestWithParam<PickCase> {
  protected:
    void SetUp() override { tg_screen(8, 8); }
};

TEST_P(PickerMoves, FrameMovesByOneOrSixteenAndStopsAtTheEdges) {
    choice_color = uint8_t(GetParam().start);
    EXPECT_EQ(pick(1, GetParam().keys), GetParam().result);
    EXPECT_TRUE(swatch_grid_intact());
}

const PickCase pick_cases[] = {
    {0, "8 ", 0},
    {0, "4 ", 0},
    {0, "84 ", 0},
    {255, "2 ", 255},
    {255, "6 ", 255},
    {0, "2 ", 1},
    {0, "6 ", 16},
    {0, "26 ", 17},
    {17, "84 ", 0},
    {15, "2 ", 15},
    {240, "6 ", 240},
    {16, "8 ", 16},
    {100, "4 ", 84},
    {100, "1 ", 100}, /* diagonals and other keys move nothing */
    {100, "3 ", 100},
    {100, "7 ", 100},
    {100, "9 ", 100},
    {100, "5q\r\x1b ", 100},
    {0, "2222222222222222222 ", 15},
    {0, "6666666666666666666 ", 240},
};

// Named by the start, the keys (runs of letters and digits as they are, space by name, other
// keys by their code) and the pick: from_100_keys_5q_0D_1B_space_picks_100.
std::string pick_name(const ::testing::TestParamInfo<PickCase> &info) {
    static const char hex[] = "0123456789ABCDEF";
    const PickCase &c = info.param;
    std::string name = "from_" + std::to_string(c.start) + "_keys";
    bool in_run = false;
    for (const char *k = c.keys; *k; k++) {
        unsigned char u = static_cast<unsigned char>(*k);
        bool alnum = std::isalnum(u);
        if (!(alnum && in_run)) name += "_";
        if (alnum)
            name += *k;
        else if (u == ' ')
            name += "space";
        else
            name += std::string(1, hex[u >> 4]) + hex[u & 15];
        in_run = alnum;
    }
    return name + "_picks_" + std::to_string(c.result);
}

INSTANTIATE_TEST_SUITE_P(Keys, PickerMoves, ::testing::ValuesIn(pick_cases), pick_name);

TEST_F(Picker, ExtendedKeysActAsTheirSecondRead) {
    choice_color = 0;
    EXPECT_EQ(pick(1, std::string("\0\x32\0\x36\0\x20", 6)), 17); /* 0, '2', 0, '6', 0, space */
}

TEST_F(Picker, FrameShowsInColourOneAndSampleFollowsAfterEachKey) {
    choice_color = 37;
    EXPECT_EQ(pick(1, ""), -1); /* waiting for the first key */
    EXPECT_TRUE(frame_in(2, 5, 1));
    EXPECT_TRUE(sample_is(0)); /* no sample and no readout of 37 yet */
    EXPECT_TRUE(text_at(260, 447, "0"));
    EXPECT_TRUE(text_at(252, 457, "37"));

    script_reset();
    choice_color = 0;
    EXPECT_EQ(pick(1, "6"), -1);
    EXPECT_TRUE(frame_in(1, 0, 1));
    EXPECT_EQ(px(0, 205), 255); /* the old frame is grid line again but for the shared side */
    EXPECT_EQ(px(4, 201), 255);
    EXPECT_EQ(px(4, 212), 255);
    EXPECT_TRUE(sample_is(16));
    EXPECT_TRUE(text_at(260, 447, "16"));

    script_reset();
    EXPECT_EQ(pick(1, "5"), -1); /* a key that moves nothing still refreshes */
    EXPECT_TRUE(sample_is(0));
    EXPECT_TRUE(text_at(260, 447, "0"));
}

TEST_F(Picker, ReturnLeavesNoFrameColourTwoFiftyFiveAndFillZero) {
    choice_color = 119;
    uint8_t grid[180][129];
    for (int y = 0; y < 180; y++) std::memcpy(grid[y], &gfx_screen[200 + y][0], 129);
    EXPECT_EQ(pick(0, "2826468 "), 135);
    for (int y = 0; y < 180; y++) ASSERT_EQ(std::memcmp(grid[y], &gfx_screen[200 + y][0], 129), 0);
    EXPECT_EQ(gfx_color(), 255);
    EXPECT_EQ(gfx_fill_color(), 0);
    EXPECT_TRUE(sample_is(135));
}

TEST_F(Picker, BoxEraserDrawsTheGridLinesBack) {
    setcolor(1);
    rectangle(8 * 15, 201 + 11 * 15, 8 * 15 + 8, 212 + 11 * 15);
    box_eraser(15, 15);
    EXPECT_TRUE(swatch_grid_intact());
    EXPECT_EQ(gfx_color(), 255);
}

} // namespace
