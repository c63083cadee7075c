// A bare SDL2 program to measure the editor against, doing what the raw X11 one does: a
// 640k x 480k window (k the start-up scale), a 640 x 480 indexed frame converted through a
// palette into the window surface, and per key one changed block updated. A key toggles the
// 4 x 4 block of the first glyph cell; d toggles the whole glyph band; q ends the run.
#include <SDL.h>

#include <cstdint>
#include <cstring>

constexpr int W = 640, H = 480;
constexpr int DECOR_W = 16, DECOR_H = 48; /* room left for a window frame, as the editor does */

constexpr SDL_Rect BLOCK = {131, 1, 4, 4};    /* the first glyph cell and its gap */
constexpr SDL_Rect BAND = {131, 1, 503, 399}; /* the glyph cells and its preview */

static uint8_t pixels[H][W];
static uint32_t palette[256];
static int scale = 1;

// A frame with something in it: bands of colour and a grid.
static void draw_frame(const SDL_PixelFormat *f) {
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++) pixels[y][x] = uint8_t((x / 40 + y / 30 * 16) & 0xFF);
    for (int y = 0; y < H; y += 30) std::memset(pixels[y], 255, W);
    for (int i = 0; i < 256; i++)
        palette[i] = SDL_MapRGB(f, uint8_t(i * 7), uint8_t(i * 13), uint8_t(i * 29));
}

static void toggle(const SDL_Rect &a) {
    for (int y = a.y; y < a.y + a.h; y++)
        for (int x = a.x; x < a.x + a.w; x++) pixels[y][x] ^= 0x80;
}

// Converts area a into the window surface, each pixel k x k, and shows that part.
static void present(SDL_Window *window, const SDL_Rect &a) {
    SDL_Surface *s = SDL_GetWindowSurface(window);
    if (!s) return;
    int k = scale;
    SDL_Rect out = {a.x * k, a.y * k, a.w * k, a.h * k};
    if (out.x + out.w > s->w || out.y + out.h > s->h) return;
    if (SDL_MUSTLOCK(s)) SDL_LockSurface(s);
    for (int y = a.y; y < a.y + a.h; y++) {
        auto *first =
            reinterpret_cast<uint32_t *>(static_cast<uint8_t *>(s->pixels) + y * k * s->pitch) +
            a.x * k;
        uint32_t *px = first;
        const uint8_t *src = &pixels[y][a.x];
        if (k == 1)
            for (int x = 0; x < a.w; x++) px[x] = palette[src[x]];
        else
            for (int x = 0; x < a.w; x++)
                for (uint32_t v = palette[src[x]], i = 0; i < uint32_t(k); i++) *px++ = v;
        for (int i = 1; i < k; i++)
            std::memcpy(reinterpret_cast<uint8_t *>(first) + i * s->pitch, first,
                        size_t(out.w) * 4);
    }
    if (SDL_MUSTLOCK(s)) SDL_UnlockSurface(s);
    SDL_UpdateWindowSurfaceRects(window, &out, 1);
}

int main() {
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    if (SDL_Init(SDL_INIT_VIDEO) != 0) return 1;
    SDL_Rect ub;
    if (SDL_GetDisplayUsableBounds(0, &ub) == 0)
        scale = SDL_min((ub.w - DECOR_W) / W, (ub.h - DECOR_H) / H);
    scale = SDL_clamp(scale, 1, 16);
    SDL_Window *window = SDL_CreateWindow("Baseline SDL2", SDL_WINDOWPOS_CENTERED,
                                          SDL_WINDOWPOS_CENTERED, W * scale, H * scale, 0);
    SDL_Surface *s = window ? SDL_GetWindowSurface(window) : nullptr;
    if (!s || s->format->BytesPerPixel != 4) return 1; /* 32-bit pixels, as on a depth-24 X */
    draw_frame(s->format);
    present(window, {0, 0, W, H});
    SDL_Event e;
    while (SDL_WaitEvent(&e)) {
        if (e.type == SDL_QUIT) break;
        if (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_EXPOSED)
            present(window, {0, 0, W, H});
        if (e.type != SDL_KEYDOWN) continue;
        if (e.key.keysym.sym == SDLK_q) break;
        const SDL_Rect &a = e.key.keysym.sym == SDLK_d ? BAND : BLOCK;
        toggle(a);
        present(window, a);
    }
    SDL_DestroyWindow(window);
    SDL_Quit();
    return 0;
}
