// What the raw baseline clients draw, the same in each: a frame with bands of colour and a
// grid, its palette, and the block a key toggles.
#pragma once
#include <cstdint>
#include <cstring>

constexpr int W = 640, H = 480;

struct area {
    int x, y, w, h;
};

static uint8_t pixels[H][W];
static uint32_t palette[256];

static void draw_frame() {
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++) pixels[y][x] = uint8_t((x / 40 + y / 30 * 16) & 0xFF);
    for (int y = 0; y < H; y += 30) std::memset(pixels[y], 255, W);
    for (int i = 0; i < 256; i++)
        palette[i] = uint32_t(i * 7 & 0xFF) << 16 | (i * 13 & 0xFF) << 8 | (i * 29 & 0xFF);
}

static void toggle(const area &a) {
    for (int y = a.y; y < a.y + a.h; y++)
        for (int x = a.x; x < a.x + a.w; x++) pixels[y][x] ^= 0x80;
}
