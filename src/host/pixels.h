// The screen's 8-bit palette and pixels as 32-bit window pixels, shared by the rooms that draw
// XRGB8888; inline, since they run for every pixel presented.
#pragma once
#include <cstdint>

/* a 6-bit palette level as 8 bits: 0 is 0, 63 is 255; bits above the six are ignored */
static inline uint8_t level8(uint8_t v) {
    v &= 63;
    return uint8_t(v << 2 | v >> 4);
}

/* the palette's 256 colours, 8 bits a component, as XRGB8888 pixels */
static inline void make_xrgb_lut(const uint8_t (*palette)[3], uint32_t lut[256]) {
    for (int i = 0; i < 256; i++)
        lut[i] = uint32_t(palette[i][0]) << 16 | uint32_t(palette[i][1]) << 8 | palette[i][2];
}

/* n pixels of the screen row src from scaled column x, each source pixel k wide, through lut */
static inline void scaled_row(uint32_t *out, const uint8_t *src, const uint32_t lut[256], int x,
                              int k, int n) {
    src += x / k;
    if (k == 1) {
        for (int i = 0; i < n; i++) out[i] = lut[src[i]];
        return;
    }
    for (int i = 0, rep = x % k; i < n; rep = 0) {
        uint32_t v = lut[*src++];
        for (int m = k - rep < n - i ? k - rep : n - i; m > 0; m--) out[i++] = v;
    }
}

/* the screen pixel under window pixel (wx, wy) of a w x h window that shows the 640 x 480
   screen at scale k, centred: outside 0-639 and 0-479 in the letterbox or off the window */
static inline void screen_of_window(int wx, int wy, int w, int h, int k, int *sx, int *sy) {
    int dx = wx - (w - 640 * k) / 2, dy = wy - (h - 480 * k) / 2;
    *sx = dx >= 0 ? dx / k : -((-dx + k - 1) / k);
    *sy = dy >= 0 ? dy / k : -((-dy + k - 1) / k);
}
