// A bare SDL2 program to measure the editor against: a 640x480 indexed frame shown through
// the window surface, converted through a palette; each key moves a small block to and fro.
#include <SDL.h>

#include <cstdint>
#include <cstring>

constexpr int W = 640, H = 480;

static uint8_t pixels[H][W];
static uint32_t palette[256];

// A frame with something in it: bands of colour and a grid, the block at the top left.
static void draw_frame(const SDL_PixelFormat *f) {
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++) pixels[y][x] = uint8_t((x / 40 + y / 30 * 16) & 0xFF);
    for (int y = 0; y < H; y += 30) std::memset(pixels[y], 255, W);
    for (int i = 0; i < 256; i++)
        palette[i] = SDL_MapRGB(f, uint8_t(i * 7), uint8_t(i * 13), uint8_t(i * 29));
}

static void block(int n, uint8_t c) {
    int x0 = 131 + 4 * n;
    for (int y = 1; y <= 3; y++)
        for (int x = x0; x <= x0 + 2; x++) pixels[y][x] = c;
}

// Converts the whole frame into the window surface and shows it.
static void present(SDL_Window *window) {
    SDL_Surface *s = SDL_GetWindowSurface(window);
    if (!s) return;
    if (SDL_MUSTLOCK(s)) SDL_LockSurface(s);
    for (int y = 0; y < H && y < s->h; y++) {
        uint32_t *row =
            reinterpret_cast<uint32_t *>(static_cast<uint8_t *>(s->pixels) + y * s->pitch);
        for (int x = 0; x < W && x < s->w; x++) row[x] = palette[pixels[y][x]];
    }
    if (SDL_MUSTLOCK(s)) SDL_UnlockSurface(s);
    SDL_UpdateWindowSurface(window);
}

int main() {
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    if (SDL_Init(SDL_INIT_VIDEO) != 0) return 1;
    SDL_Window *window =
        SDL_CreateWindow("Baseline", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, W, H, 0);
    SDL_Surface *s = window ? SDL_GetWindowSurface(window) : nullptr;
    if (!s || s->format->BytesPerPixel != 4) return 1; /* 32-bit pixels, as on a depth-24 X */
    draw_frame(s->format);
    int n = 0;
    block(n, 253);
    present(window);
    SDL_Event e;
    while (SDL_WaitEvent(&e)) {
        if (e.type == SDL_QUIT) break;
        if (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_EXPOSED) present(window);
        if (e.type != SDL_KEYDOWN) continue;
        if (e.key.keysym.sym == SDLK_q) break;
        block(n, 0);
        n ^= 1;
        block(n, 253);
        present(window);
    }
    SDL_DestroyWindow(window);
    SDL_Quit();
    return 0;
}
