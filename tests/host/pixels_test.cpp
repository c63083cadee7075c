// The XRGB8888 pixels the Wayland and SDL windows show: 6-bit levels as 8 bits, the 8-bit
// palette's table, and screen rows scaled up, each window pixel checked against the screen
// pixel under it.
#include <cstdint>
#include <gtest/gtest.h>
#include <vector>

#include "host/pixels.h"

namespace {

constexpr int W = 640;

/* a 6-bit level shown in 8 bits: its bits repeated, so 0 is black and 63 full */
int shown(int v) {
    return (v & 63) << 2 | (v & 63) >> 4;
}

TEST(Pixels, PaletteLevelsAndTableAreTheShownColours) {
    EXPECT_EQ(level8(0), 0);
    EXPECT_EQ(level8(63), 255);
    for (int v = 0; v < 256; v++) EXPECT_EQ(level8(uint8_t(v)), shown(v)) << v;
    uint8_t palette[256][3];
    for (int c = 0; c < 256; c++)
        for (int i = 0; i < 3; i++) palette[c][i] = uint8_t((c * (5 + 7 * i) + 11 * i) & 255);
    uint32_t lut[256];
    make_xrgb_lut(palette, lut);
    for (int c = 0; c < 256; c++)
        EXPECT_EQ(lut[c], uint32_t(palette[c][0] << 16 | palette[c][1] << 8 | palette[c][2]))
            << "colour " << c;
    EXPECT_EQ(palette[51][0], 255) << "the palette reaches a full 8-bit component";
}

// Every window pixel of a scaled row is the table's colour of the screen pixel under it,
// from any scaled column on and for any length, and nothing past the length is written.
TEST(Pixels, ScaledRowsShowTheScreenPixelUnderEachWindowPixel) {
    uint8_t src[W];
    for (int x = 0; x < W; x++) src[x] = uint8_t(x * 37 + x / 3);
    uint32_t lut[256];
    for (int c = 0; c < 256; c++) lut[c] = 0x00010307u * uint32_t(c) + 0x00100000u;
    constexpr uint32_t UNTOUCHED = 0xFFFFFFFF;
    for (int k : {1, 2, 3, 4, 16}) {
        const int whole = W * k;
        const struct {
            int x, n;
        } spans[] = {{0, whole}, {0, 1},         {k, k},         {3 * k, 5 * k + 1},
                     {1, 2 * k}, {k - 1, k + 1}, {whole - 1, 1}, {whole - 2 * k - 1, 2 * k + 1},
                     {7, 200}};
        for (auto s : spans) {
            std::vector<uint32_t> out(size_t(s.n) + 1, UNTOUCHED);
            scaled_row(out.data(), src, lut, s.x, k, s.n);
            int wrong = 0;
            for (int i = 0; i < s.n && wrong < 3; i++)
                if (out[size_t(i)] != lut[src[(s.x + i) / k]])
                    ADD_FAILURE() << "scale " << k << ", from " << s.x << ", " << s.n
                                  << " pixels: pixel " << i << " is not screen pixel "
                                  << (s.x + i) / k,
                        wrong++;
            EXPECT_EQ(out[size_t(s.n)], UNTOUCHED)
                << "scale " << k << ", from " << s.x << ": written past " << s.n << " pixels";
        }
    }
}

// The pointer's window pixel as the screen pixel under it: through the scale and the centring,
// the letterbox and beyond the window outside 0-639 and 0-479 (rounded down, not toward 0).
TEST(Pixels, AWindowPixelIsTheScreenPixelUnderIt) {
    const struct {
        int wx, wy, w, h, k, sx, sy;
    } cases[] = {
        {0, 0, 640, 480, 1, 0, 0},
        {639, 479, 640, 480, 1, 639, 479},
        {640, 480, 640, 480, 1, 640, 480},
        {-1, -1, 640, 480, 1, -1, -1},
        {1, 1, 1280, 960, 2, 0, 0},
        {2, 3, 1280, 960, 2, 1, 1},
        {1279, 959, 1280, 960, 2, 639, 479}, /* scale 2 and a letterbox of 60 and 70 */
        {60, 70, 1400, 1100, 2, 0, 0},
        {59, 69, 1400, 1100, 2, -1, -1},
        {58, 68, 1400, 1100, 2, -1, -1},
        {57, 67, 1400, 1100, 2, -2, -2},
        {1339, 1029, 1400, 1100, 2, 639, 479},
        {1340, 1030, 1400, 1100, 2, 640, 480},
        {80, 60, 800, 600, 1, 0, 0},
        {79, 659, 800, 600, 1, -1, 599},
        {100, 200, 2000, 1500, 3, 20, 56}, /* scale 3, bars of 40 and 30 */
    };
    for (auto c : cases) {
        int sx = 12345, sy = 12345;
        screen_of_window(c.wx, c.wy, c.w, c.h, c.k, &sx, &sy);
        EXPECT_EQ(sx, c.sx) << c.wx << "," << c.wy << " in " << c.w << "x" << c.h << " at " << c.k;
        EXPECT_EQ(sy, c.sy) << c.wx << "," << c.wy << " in " << c.w << "x" << c.h << " at " << c.k;
    }
}

} // namespace
