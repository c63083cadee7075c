// Display start-up: the mode, palette entries 253-255 and the glyph reset.
#include <cstring>

#include "core/state.h"
#include "display/display.h"
#include "display/graphics.h"
#include "host/script.h"
#include "support.h"

namespace {

TEST_F(Clean, StartSetsTheThreeEntriesAfterTheModeSwitch) {
    font_sizeX = font_sizeY = 1;
    init_card();
    EXPECT_TRUE(script_window_open());
    for (int e = 253; e <= 255; e++) /* the mode starts them black */
        EXPECT_EQ(gfx_palette[e][0] | gfx_palette[e][1] | gfx_palette[e][2], 0);
    uint8_t before[253][3];
    // Entries 0 to 252 as the mode switch left them, so that the closing memcmp catches a start()
    // that touches anything below 253.
    std::memcpy(before, gfx_palette, sizeof before);
    start();
    const uint8_t want[3][3] = {{31, 31, 63}, {40, 40, 40}, {63, 63, 63}};
    for (int e = 0; e < 3; e++)
        for (int k = 0; k < 3; k++) EXPECT_EQ(gfx_palette[253 + e][k], want[e][k]);
    EXPECT_EQ(std::memcmp(before, gfx_palette, sizeof before), 0);
}

TEST_F(Clean, CColorWritesIndexThenRedGreenBlue) {
    tg_graphics();
    // Three different values, so that swapped channels would show.
    C_color(200, 1, 2, 3);
    EXPECT_EQ(gfx_palette[200][0], 1);
    EXPECT_EQ(gfx_palette[200][1], 2);
    EXPECT_EQ(gfx_palette[200][2], 3);
    outportb(0x3C9, 44); /* the DAC has moved on to the next entry */
    EXPECT_EQ(gfx_palette[201][0], 44);
}

TEST_F(Clean, StartFillsOnlyTheGlyphCornerAndDrawsNothing) {
    font_sizeX = 3;
    font_sizeY = 5;
    init_card();
    // 77 is neither the background 9 nor zero, so a cell that start() wrote can be told from one
    // it left alone.
    std::memset(font_size, 77, sizeof font_size);
    background_color = 9;
    start();
    for (int x = 0; x < 100; x++)
        for (int y = 0; y < 100; y++) {
            // With a 3 by 5 glyph, cell (2, 4) is the last to take the background; its neighbours
            // (3, 4) and (2, 5) must still hold 77.
            int want = x < 3 && y < 5 ? 9 : 77;
            ASSERT_EQ(font_size[x][y], want) << x << ", " << y;
        }
    for (int y = 0; y < GFX_H; y++)
        for (int x = 0; x < GFX_W; x++) ASSERT_EQ(px(x, y), 0);
}

TEST_F(Clean, DetectReturnsZero) {
    EXPECT_EQ(Detect(), 0);
}

} // namespace
