// The graphics operations: drawing state and primitives over the 640x480 indexed screen.
#include "display/graphics.h"

#include <cstdlib>
#include <cstring>
#include <utility>

#include "display/fonts.h"
#include "host/host.h"

uint8_t gfx_screen[GFX_H][GFX_W];
uint8_t gfx_palette[256][3];

constexpr int MAX_DIRTY = 16;
constexpr int SVGA256_MODE_640x480 = 2;

static bool ready;        /* a mode is set and the window is open */
static int driver_number; /* the registered driver's number, 0 if none */
static int draw_color;    /* setcolor */
static int fill_color;    /* setfillstyle */
static int text_font;     /* 0 bitmap, 3 stroked */
static int text_size;     /* bitmap font magnification */
static int user_mx = 1, user_dx = 1, user_my = 1, user_dy = 1; /* setusercharsize */
static int dac_index;                                          /* DAC write index */
static int dac_component;                                      /* 0 red, 1 green, 2 blue */
static host_rect dirty[MAX_DIRTY];
static int ndirty;
static int recent[2] = {-1, -1}; /* the dirty rectangles grown last, latest first */

// The conventional default palette of the 256-colour VGA mode, 6-bit components.
static void default_palette() {
    static const uint8_t ega[16][3] = {{0, 0, 0},    {0, 0, 42},   {0, 42, 0},   {0, 42, 42},
                                       {42, 0, 0},   {42, 0, 42},  {42, 21, 0},  {42, 42, 42},
                                       {21, 21, 21}, {21, 21, 63}, {21, 63, 21}, {21, 63, 63},
                                       {63, 21, 21}, {63, 21, 63}, {63, 63, 21}, {63, 63, 63}};
    static const uint8_t grey[16] = {0, 5, 8, 11, 14, 17, 20, 24, 28, 32, 36, 40, 45, 50, 56, 63};
    /* five levels per block: intensity high/medium/low by saturation high/medium/low */
    static const uint8_t level[9][5] = {
        {0, 16, 31, 47, 63}, {31, 39, 47, 55, 63}, {45, 49, 54, 58, 63},
        {0, 7, 14, 21, 28},  {14, 17, 21, 24, 28}, {20, 22, 24, 26, 28},
        {0, 4, 8, 12, 16},   {8, 10, 12, 14, 16},  {11, 12, 13, 15, 16}};
    /* the hue circle from blue through red and green back to blue, as level numbers */
    static const uint8_t hue[24][3] = {
        {0, 0, 4}, {1, 0, 4}, {2, 0, 4}, {3, 0, 4}, {4, 0, 4}, {4, 0, 3}, {4, 0, 2}, {4, 0, 1},
        {4, 0, 0}, {4, 1, 0}, {4, 2, 0}, {4, 3, 0}, {4, 4, 0}, {3, 4, 0}, {2, 4, 0}, {1, 4, 0},
        {0, 4, 0}, {0, 4, 1}, {0, 4, 2}, {0, 4, 3}, {0, 4, 4}, {0, 3, 4}, {0, 2, 4}, {0, 1, 4}};
    std::memset(gfx_palette, 0, sizeof gfx_palette);
    std::memcpy(gfx_palette, ega, sizeof ega);
    for (int i = 0; i < 16; i++)
        gfx_palette[16 + i][0] = gfx_palette[16 + i][1] = gfx_palette[16 + i][2] = grey[i];
    for (int b = 0; b < 9; b++)
        for (int h = 0; h < 24; h++)
            for (int k = 0; k < 3; k++) gfx_palette[32 + 24 * b + h][k] = level[b][hue[h][k]];
}

static long area(const host_rect &r) {
    return long(r.r - r.l + 1) * (r.b - r.t + 1);
}

static host_rect unite(const host_rect &a, const host_rect &b) {
    return {a.l < b.l ? a.l : b.l, a.t < b.t ? a.t : b.t, a.r > b.r ? a.r : b.r,
            a.b > b.b ? a.b : b.b};
}

/* dirty[i] already holds n */
static bool inside(const host_rect &n, int i) {
    if (i < 0 || i >= ndirty) return false;
    const host_rect &a = dirty[i];
    return n.l >= a.l && n.r <= a.r && n.t >= a.t && n.b <= a.b;
}

// Grows dirty[i] to hold n when that adds at most 64 pixels that did not change.
static bool grow_cheaply(int i, const host_rect &n) {
    if (i < 0 || i >= ndirty) return false;
    host_rect &a = dirty[i];
    host_rect u = unite(a, n);
    if (area(u) - area(a) - area(n) > 64) return false;
    a = u;
    return true;
}

// Records a changed, already clipped rectangle, merging it with a nearby one when
// that costs little, so a present converts only what changed. Drawing comes in runs
// (a column of cells beside a column of preview pixels), so the two rectangles grown
// last are tried before the others.
static void mark_dirty(int l, int t, int r, int b) {
    host_rect n = {l, t, r, b};
    if (inside(n, recent[0]) || inside(n, recent[1])) return;
    if (grow_cheaply(recent[0], n)) return;
    if (grow_cheaply(recent[1], n)) {
        std::swap(recent[0], recent[1]);
        return;
    }
    int best = -1;
    long best_growth = 0;
    for (int i = 0; i < ndirty; i++) {
        long growth = area(unite(dirty[i], n)) - area(dirty[i]) - area(n);
        if (best < 0 || growth < best_growth) best = i, best_growth = growth;
    }
    if (best >= 0 && (best_growth <= 64 || ndirty == MAX_DIRTY))
        dirty[best] = unite(dirty[best], n);
    else
        dirty[best = ndirty++] = n;
    recent[1] = recent[0];
    recent[0] = best;
}

static void mark_all() {
    ndirty = 0, mark_dirty(0, 0, GFX_W - 1, GFX_H - 1);
}

// The failure path of a drawing call made without a graphics mode.
static void require_mode() {
    if (ready) return;
    host_write("\nBGI Error: Graphics not initialized (use 'initgraph')\n\n");
    host_exit(255);
}

void gfx_reset() {
    ready = false;
    driver_number = 0;
    draw_color = 255;
    fill_color = 255;
    text_font = 0;
    text_size = 1;
    user_mx = user_dx = user_my = user_dy = 1;
    dac_index = dac_component = 0;
    ndirty = 0;
    std::memset(gfx_screen, 0, sizeof gfx_screen);
    std::memset(gfx_palette, 0, sizeof gfx_palette);
}

int installuserdriver(const char *name, int (*detect)()) {
    (void)detect; /* the driver is selected by number, so detection never runs */
    if (std::strcmp(name, "SVGA256") != 0) return -11;
    driver_number = 1;
    return driver_number;
}

void initgraph(int *driver, int *mode, const char *path) {
    (void)path;
    ready = false;
    if (driver_number == 0 || *driver != driver_number + 128 || *mode != SVGA256_MODE_640x480) {
        *driver = -2;
        return;
    }
    if (!host_open()) {
        *driver = -2;
        return;
    }
    ready = true;
    draw_color = fill_color = 255;
    text_font = 0, text_size = 1;
    user_mx = user_dx = user_my = user_dy = 1;
    dac_index = dac_component = 0;
    default_palette();
    std::memset(gfx_screen, 0, sizeof gfx_screen);
    mark_all();
}

void closegraph() {
    if (!ready) return;
    ready = false;
    host_close();
}

void cleardevice() {
    require_mode();
    std::memset(gfx_screen, 0, sizeof gfx_screen);
    mark_all();
}

void setcolor(int c) {
    draw_color = c & 0xFF;
}

void setfillstyle(int pattern, int c) {
    (void)pattern; /* only the solid fill, pattern 1, is used */
    fill_color = c & 0xFF;
}

int gfx_color() {
    return draw_color;
}
int gfx_fill_color() {
    return fill_color;
}

// Fills a rectangle after normalising and clipping it; off-screen parts are dropped.
static void fill_rect(int l, int t, int r, int b, int c) {
    if (l > r) std::swap(l, r);
    if (t > b) std::swap(t, b);
    if (l < 0) l = 0;
    if (t < 0) t = 0;
    if (r > GFX_W - 1) r = GFX_W - 1;
    if (b > GFX_H - 1) b = GFX_H - 1;
    if (l > r || t > b) return;
    for (int y = t; y <= b; y++) std::memset(&gfx_screen[y][l], c, r - l + 1);
    mark_dirty(l, t, r, b);
}

void bar(int l, int t, int r, int b) {
    require_mode();
    fill_rect(l, t, r, b, fill_color);
}

void gfx_plot(int x, int y, int c) {
    if (x < 0 || y < 0 || x >= GFX_W || y >= GFX_H) return;
    gfx_screen[y][x] = uint8_t(c);
}

void line(int x1, int y1, int x2, int y2) {
    require_mode();
    if (x1 == x2 || y1 == y2) {
        fill_rect(x1, y1, x2, y2, draw_color);
        return;
    }
    if ((x1 < 0 && x2 < 0) || (y1 < 0 && y2 < 0) || (x1 >= GFX_W && x2 >= GFX_W) ||
        (y1 >= GFX_H && y2 >= GFX_H))
        return;
    /* Bresenham, both ends inclusive */
    long dx = std::labs(long(x2) - x1), dy = -std::labs(long(y2) - y1);
    int sx = x1 < x2 ? 1 : -1, sy = y1 < y2 ? 1 : -1;
    long err = dx + dy;
    long x = x1, y = y1;
    for (;;) {
        gfx_plot(int(x), int(y), draw_color);
        if (x == x2 && y == y2) break;
        long e2 = 2 * err;
        if (e2 >= dy) err += dy, x += sx;
        if (e2 <= dx) err += dx, y += sy;
    }
    int l = x1 < x2 ? x1 : x2, r = x1 < x2 ? x2 : x1;
    int t = y1 < y2 ? y1 : y2, b = y1 < y2 ? y2 : y1;
    mark_dirty(l < 0 ? 0 : l, t < 0 ? 0 : t, r >= GFX_W ? GFX_W - 1 : r,
               b >= GFX_H ? GFX_H - 1 : b);
}

void rectangle(int l, int t, int r, int b) {
    require_mode();
    line(l, t, r, t);
    line(l, b, r, b);
    line(l, t, l, b);
    line(r, t, r, b);
}

void putpixel(int x, int y, int c) {
    require_mode();
    if (x < 0 || y < 0 || x >= GFX_W || y >= GFX_H) return;
    gfx_screen[y][x] = uint8_t(c);
    mark_dirty(x, y, x, y);
}

// Writes text in the 8x8 font, each set bit a text_size square, background untouched.
static void bitmap_text(int x, int y, const char *text) {
    int s = text_size, n = 0;
    for (const char *p = text; *p; p++, n++) {
        unsigned ch = uint8_t(*p);
        const uint8_t *rows = font8x8[(ch >= 32 && ch < 128 ? ch : '?') - 32];
        int cx = x + 8 * s * n;
        for (int row = 0; row < 8; row++)
            for (int col = 0; col < 8; col++)
                if (rows[row] & (0x80 >> col))
                    for (int i = 0; i < s * s; i++)
                        gfx_plot(cx + col * s + i % s, y + row * s + i / s, draw_color);
    }
    if (n == 0) return;
    int l = x, t = y, r = x + 8 * s * n - 1, b = y + 8 * s - 1;
    if (r < 0 || b < 0 || l >= GFX_W || t >= GFX_H) return;
    mark_dirty(l < 0 ? 0 : l, t < 0 ? 0 : t, r >= GFX_W ? GFX_W - 1 : r,
               b >= GFX_H ? GFX_H - 1 : b);
}

void outtextxy(int x, int y, const char *text) {
    require_mode();
    if (text_font == 3)
        stroke_outtext(x, y, text, user_mx, user_dx, user_my, user_dy);
    else
        bitmap_text(x, y, text);
}

void settextstyle(int font, int direction, int size) {
    (void)direction; /* horizontal text only */
    text_font = font == 3 ? 3 : 0;
    text_size = size < 1 ? 1 : size;
}

void setusercharsize(int multx, int divx, int multy, int divy) {
    if (multx <= 0 || divx <= 0 || multy <= 0 || divy <= 0) return;
    user_mx = multx, user_dx = divx, user_my = multy, user_dy = divy;
}

// The VGA DAC: an index written to 0x3C8, then red, green, blue to 0x3C9,
// the index moving on after each blue.
void outportb(unsigned port, uint8_t value) {
    if (port == 0x3C8) {
        dac_index = value;
        dac_component = 0;
        return;
    }
    if (port != 0x3C9) return;
    gfx_palette[dac_index][dac_component] = value & 63;
    if (++dac_component == 3) {
        dac_component = 0;
        dac_index = (dac_index + 1) & 0xFF;
    }
    if (ready) mark_all();
}

void gfx_present() {
    if (!ready) return;
    host_present(gfx_screen, gfx_palette, dirty, ndirty);
    ndirty = 0;
}
