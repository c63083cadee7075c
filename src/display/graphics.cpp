// The graphics operations: drawing state and primitives over the 640x480 indexed screen.
#include "display/graphics.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "core/state.h"
#include "display/fonts.h"
#include "host/host.h"

uint8_t gfx_screen[GFX_H][GFX_W];
uint8_t gfx_palette[256][3];

constexpr int MAX_RECTS = 32; /* changed rectangles handed to one present */
constexpr int ROW_GAP = 4;    /* unchanged rows a rectangle may span to join the next */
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
static uint8_t shown[GFX_H][GFX_W]; /* the screen as last handed to the host */
static bool all_changed;            /* palette or mode changed: present everything */
static bool drawn[GFX_H];           /* rows drawn on since the last present */
static uint8_t colours[256][3];     /* the palette handed to the host, 8 bits a component */

// A run with a glyph file shows the glyph's colours and the screen's own side by side: a pixel
// inside a cell, the preview, a swatch or the sample box that a bar or putpixel drew shows
// the glyph's colour of its index, every other pixel the palette's. Both sets are mapped onto
// the 256 entries the host is handed (composed), one colour sharing one entry.
static bool glyph_on;                  /* gfx_glyph_palette was called */
static uint8_t glyph_rgb[256][3];      /* the glyph's colours, 8 bits a component */
static int glyph_n;                    /* how many of them the glyph gave */
static bool own_pen;                   /* drawing in the screen's own colours */
static uint8_t own[GFX_H][GFX_W];      /* drawn in the screen's own colours: lines, text, marks */
static uint8_t area[GFX_H][GFX_W];     /* the places that show the glyph's colours */
static int area_w = -1, area_h = -1;   /* the glyph size area was made for */
static uint8_t composed[GFX_H][GFX_W]; /* the screen handed to the host in a glyph run */
static uint8_t own_slot[256], glyph_slot[256]; /* the host's entry for each index of each set */

// The conventional default palette of the 256-colour VGA mode, 6-bit components.
void gfx_default_palette(uint8_t (*palette)[3]) {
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
    std::memset(palette, 0, 256 * 3);
    std::memcpy(palette, ega, sizeof ega);
    for (int i = 0; i < 16; i++)
        palette[16 + i][0] = palette[16 + i][1] = palette[16 + i][2] = grey[i];
    for (int b = 0; b < 9; b++)
        for (int h = 0; h < 24; h++)
            for (int k = 0; k < 3; k++) palette[32 + 24 * b + h][k] = level[b][hue[h][k]];
}

static void mark_all() {
    all_changed = true;
}

static uint8_t dac8(uint8_t v) { /* a 6-bit DAC level as 8 bits: 0 is 0, 63 is 255 */
    v &= 63;
    return uint8_t(v << 2 | v >> 4);
}

// The failure path of a drawing call made without a graphics mode.
static void require_mode() {
    if (ready) return;
    host_write("\nBGI Error: Graphics not initialized (use 'initgraph')\n\n");
    host_exit(255);
}

// The drawing state initgraph starts with: colour and fill at the top colour, the bitmap
// font at size 1, no user scaling, the DAC at entry 0.
static void default_state() {
    draw_color = fill_color = 255;
    text_font = 0, text_size = 1;
    user_mx = user_dx = user_my = user_dy = 1;
    dac_index = dac_component = 0;
}

void gfx_reset() {
    ready = false;
    driver_number = 0;
    default_state();
    all_changed = false;
    std::memset(drawn, 0, sizeof drawn);
    std::memset(gfx_screen, 0, sizeof gfx_screen);
    std::memset(gfx_palette, 0, sizeof gfx_palette);
    std::memset(own, 0, sizeof own);
    glyph_on = own_pen = false;
    glyph_n = 0;
    area_w = area_h = -1;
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
    default_state();
    gfx_default_palette(gfx_palette);
    std::memset(gfx_screen, 0, sizeof gfx_screen);
    std::memset(own, 0, sizeof own);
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
    std::memset(own, 0, sizeof own);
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

// Fills a rectangle after normalising and clipping it; off-screen parts are dropped. MARK:
// its rows are marked as drawn on, unless the caller marked them already.
template <bool MARK> static void fill_rect(int l, int t, int r, int b, int c) {
    if (l > r) std::swap(l, r);
    if (t > b) std::swap(t, b);
    if (l < 0) l = 0;
    if (t < 0) t = 0;
    if (r > GFX_W - 1) r = GFX_W - 1;
    if (b > GFX_H - 1) b = GFX_H - 1;
    if (l > r || t > b) return;
    int w = r - l + 1;
    uint8_t v = uint8_t(c);
    if (MARK) std::memset(&drawn[t], true, size_t(b - t + 1));
    for (int y = t; y <= b; y++) std::memset(&own[y][l], own_pen, size_t(w));
    if (w == 3) { /* a cell inside: stores beat a call to memset */
        for (int y = t; y <= b; y++) {
            uint8_t *p = &gfx_screen[y][l];
            p[0] = p[1] = p[2] = v;
        }
        return;
    }
    for (int y = t; y <= b; y++) std::memset(&gfx_screen[y][l], v, w);
}

void bar(int l, int t, int r, int b) {
    require_mode();
    fill_rect<true>(l, t, r, b, fill_color);
}

// One pixel, dropped when off the screen; MARK as for fill_rect.
template <bool MARK> static void plot(int x, int y, int c) {
    if (x < 0 || y < 0 || x >= GFX_W || y >= GFX_H) return;
    gfx_screen[y][x] = uint8_t(c);
    own[y][x] = own_pen;
    if (MARK) drawn[y] = true;
}

void gfx_mark_rows(int t, int b) {
    if (t < 0) t = 0;
    if (b > GFX_H - 1) b = GFX_H - 1;
    if (t <= b) std::memset(&drawn[t], true, size_t(b - t + 1));
}

void gfx_marked_bar(int l, int t, int r, int b) {
    require_mode();
    fill_rect<false>(l, t, r, b, fill_color);
}

void gfx_marked_putpixel(int x, int y, int c) {
    require_mode();
    plot<false>(x, y, c);
}

void gfx_own_colours(bool on) {
    own_pen = on;
}

static void draw_line(int x1, int y1, int x2, int y2);

// Lines, and the text drawn with them, are always in the screen's own colours.
void line(int x1, int y1, int x2, int y2) {
    require_mode();
    bool was = own_pen;
    own_pen = true;
    draw_line(x1, y1, x2, y2);
    own_pen = was;
}

static void draw_line(int x1, int y1, int x2, int y2) {
    if (x1 == x2 || y1 == y2) {
        fill_rect<true>(x1, y1, x2, y2, draw_color);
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
        plot<true>(int(x), int(y), draw_color);
        if (x == x2 && y == y2) break;
        long e2 = 2 * err;
        if (e2 >= dy) err += dy, x += sx;
        if (e2 <= dx) err += dx, y += sy;
    }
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
    plot<true>(x, y, c);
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
                        plot<true>(cx + col * s + i % s, y + row * s + i / s, draw_color);
    }
}

void outtextxy(int x, int y, const char *text) {
    require_mode();
    bool was = own_pen;
    own_pen = true;
    if (text_font == 3)
        stroke_outtext(x, y, text, user_mx, user_dx, user_my, user_dy);
    else
        bitmap_text(x, y, text);
    own_pen = was;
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
    mark_all();
}

static uint64_t word_at(const uint8_t *p) {
    uint64_t w;
    std::memcpy(&w, p, sizeof w);
    return w;
}

// The first and last columns where row y differs from what was shown, or false.
// Unchanged stretches are passed over eight bytes at a time.
static bool changed_span(const uint8_t (*screen)[GFX_W], int y, int *l, int *r) {
    const uint8_t *now = screen[y], *was = shown[y];
    if (std::memcmp(now, was, GFX_W) == 0) return false;
    int a = 0, b = GFX_W - 1;
    while (word_at(now + a) == word_at(was + a)) a += 8;
    while (now[a] == was[a]) a++;
    while (word_at(now + b - 7) == word_at(was + b - 7)) b -= 8;
    while (now[b] == was[b]) b--;
    *l = a, *r = b;
    return true;
}

// Finds what changed since the last present by comparing the rows drawn on with the frame
// shown, as bands of nearby changed rows, so the host converts and updates only those.
static int changed_rects(const uint8_t (*screen)[GFX_W], host_rect *rects) {
    if (all_changed) {
        rects[0] = {0, 0, GFX_W - 1, GFX_H - 1};
        return 1;
    }
    int n = 0, l, r;
    for (int y = 0; y < GFX_H; y++) {
        if (!drawn[y] || !changed_span(screen, y, &l, &r)) continue;
        host_rect *last = n ? &rects[n - 1] : nullptr;
        if (last && (y - last->b <= ROW_GAP || n == MAX_RECTS)) {
            last->l = std::min(last->l, l), last->r = std::max(last->r, r), last->b = y;
            continue;
        }
        rects[n++] = {l, y, r, y};
    }
    return n;
}

// The places that show the glyph's colours for a glyph of w x h: cell insides, preview
// pixels, swatch insides and the sample box inside.
static void make_area(int w, int h) {
    std::memset(area, 0, sizeof area);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            for (int j = 1; j <= 3; j++) std::memset(&area[4 * y + j][131 + 4 * x], 1, 3);
            area[2 + y][534 + x] = 1;
        }
    for (int r = 0; r < 16; r++)
        for (int j = 202 + 11 * r; j <= 211 + 11 * r; j++)
            for (int c = 0; c < 16; c++) std::memset(&area[j][8 * c + 1], 1, 7);
    for (int j = 381; j <= 402; j++) std::memset(&area[j][2], 1, 125);
    area_w = w, area_h = h;
}

static int distance(const uint8_t *a, const uint8_t *b) {
    int d = 0;
    for (int k = 0; k < 3; k++) d += (a[k] - b[k]) * (a[k] - b[k]);
    return d;
}

// An entry for one more colour: one a glyph colour holds that another entry shows as well,
// else, with every entry a colour of its own, the nearer of the two nearest glyph colours'
// (that one then shown as the other). taken: entries that screen colours hold.
static int free_entry(const bool taken[256]) {
    auto alone = [&](int s) { return !taken[s] && glyph_slot[s] == s; };
    for (int s = 255; s >= 0; s--) {
        if (!alone(s)) continue;
        for (int e = 0; e < 256; e++)
            if (e != s && glyph_slot[e] == e && distance(colours[e], colours[s]) == 0) {
                glyph_slot[s] = uint8_t(e);
                return s;
            }
    }
    int best = -1, a = 0, b = 0;
    for (int s = 0; s < 256; s++)
        for (int e = s + 1; e < 256 && alone(s); e++)
            if (alone(e) && (best < 0 || distance(colours[s], colours[e]) < best))
                best = distance(colours[s], colours[e]), a = s, b = e;
    for (int g = 0; g < 256; g++)
        if (glyph_slot[g] == b) glyph_slot[g] = uint8_t(a);
    return b;
}

// The host's palette: the palette's colours at 8 bits; in a glyph run the glyph's colours at
// their own indices and the screen's colours where the same colour is, else in an entry
// made free. The colours the screen draws with (0 erasing, 1 the picker's frame, 253 the
// cursor mark, 254 and 255 the grid and text) always get their exact colour; another index
// drawn outside the glyph's places shows the nearest entry.
static void make_colours() {
    if (!glyph_on) {
        for (int i = 0; i < 256; i++)
            for (int k = 0; k < 3; k++) colours[i][k] = dac8(gfx_palette[i][k]);
        return;
    }
    for (int i = 0; i < 256; i++) {
        glyph_slot[i] = uint8_t(i);
        for (int k = 0; k < 3; k++)
            colours[i][k] = i < glyph_n ? glyph_rgb[i][k] : dac8(gfx_palette[i][k]);
    }
    static const int needed[5] = {0, 1, 253, 254, 255};
    bool taken[256] = {}, done[256] = {}, held[256] = {};
    for (int g = 0; g < 256; g++) held[glyph_slot[g]] = true;
    for (int pass = 0; pass < 2; pass++)
        for (int j = 0; j < 256; j++) {
            bool need = std::find(needed, needed + 5, j) != needed + 5;
            if (done[j] || need != (pass == 0)) continue;
            uint8_t want[3];
            for (int k = 0; k < 3; k++) want[k] = dac8(gfx_palette[j][k]);
            int best = -1;
            for (int s = 0; s < 256; s++) {
                if ((taken[s] || held[s]) &&
                    (best < 0 || distance(colours[s], want) < distance(colours[best], want)))
                    best = s;
            }
            if (need && distance(colours[best], want) != 0) {
                best = free_entry(taken);
                std::memcpy(colours[best], want, 3);
                std::memset(held, 0, sizeof held);
                for (int g = 0; g < 256; g++) held[glyph_slot[g]] = true;
            }
            own_slot[j] = uint8_t(best), taken[best] = done[j] = true;
        }
}

// Row y of the screen as the host is handed it in a glyph run.
static void compose_row(int y) {
    const uint8_t *v = gfx_screen[y], *o = own[y], *a = area[y];
    uint8_t *out = composed[y];
    for (int x = 0; x < GFX_W; x++) out[x] = a[x] && !o[x] ? glyph_slot[v[x]] : own_slot[v[x]];
}

void gfx_present() {
    if (!ready) return;
    if (glyph_on && (area_w != font_sizeX || area_h != font_sizeY)) {
        make_area(font_sizeX, font_sizeY);
        mark_all();
    }
    if (all_changed) make_colours();
    const uint8_t(*screen)[GFX_W] = gfx_screen;
    if (glyph_on) {
        screen = composed;
        for (int y = 0; y < GFX_H; y++)
            if (all_changed || drawn[y]) compose_row(y), drawn[y] = true;
    }
    host_rect rects[MAX_RECTS];
    int n = changed_rects(screen, rects);
    for (int i = 0; i < n; i++)
        for (int y = rects[i].t; y <= rects[i].b; y++)
            std::memcpy(&shown[y][rects[i].l], &screen[y][rects[i].l], rects[i].r - rects[i].l + 1);
    if (n) host_present(screen, colours, rects, n);
    all_changed = false;
    std::memset(drawn, 0, sizeof drawn);
}

// From now on the glyph's places show these colours, the rest of the screen its own.
void gfx_glyph_palette(const uint8_t (*rgb)[3], int n) {
    n = std::clamp(n, 0, 256);
    std::memcpy(glyph_rgb, rgb, size_t(n) * 3);
    glyph_n = n;
    glyph_on = true;
    area_w = area_h = -1;
    mark_all();
}
