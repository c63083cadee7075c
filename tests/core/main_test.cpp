// Whole runs through main: size prompt, screen, editing, quit.
#include "core/state.h"
#include "display/graphics.h"
#include "host/script.h"
#include "support.h"

int tessaglyph_main(int argc = 1, char **argv = nullptr); /* main, as the tests link it */

namespace {

TEST_F(Clean, RunDrawsInTwoColoursAndQuits) {
    script_stdin("3 2\n");
    script_keys("c6 " /* drawing colour 16 */ " 3"
                "c2 " /* 17 */ " 6e"
                "q");
    EXPECT_EQ(tessaglyph_main(), 0);
    EXPECT_EQ(script_stdout(), "Font Size X(1 - 100) = Font Size Y(1 - 100) = ");
    EXPECT_EQ(font_sizeX, 3);
    EXPECT_EQ(font_sizeY, 2);
    EXPECT_EQ(font_size[0][0], 16);
    EXPECT_EQ(font_size[1][1], 17);
    EXPECT_EQ(font_size[2][1], 0); /* put, then erased */
    EXPECT_EQ(px(534, 2), 16);
    EXPECT_EQ(px(535, 3), 17);
    EXPECT_EQ(before_color, 16);
    EXPECT_EQ(gfx_palette[253][2], 63);
    EXPECT_FALSE(script_window_open());
    EXPECT_EQ(script_keys_left(), 0);
}

TEST_F(Clean, RunEndsCleanlyWhenTheWindowCloses) {
    script_stdin("5\n5\n");
    script_keys("c66"); /* the window closes with the picker open */
    int status = ended_with([] { tessaglyph_main(); });
    EXPECT_EQ(status, 0);
    EXPECT_FALSE(script_window_open());
}

TEST_F(Clean, RunWithoutASizeOpensNoWindow) {
    script_stdin("abc\n");
    int status = ended_with([] { tessaglyph_main(); });
    EXPECT_EQ(status, 1);
    EXPECT_EQ(script_frames(), 0);
    EXPECT_EQ(font_sizeX, 0);
}

} // namespace
