// Sixel images of the indexed screen: six pixel rows to a band, one pass over a band for
// each colour in it, runs of equal columns sent once with a repeat count.
#include "host/term/term_sixel.h"

#include <cstdlib>

#include "host/pixels.h"

constexpr int W = 640, H = 480;
constexpr int MIN_REPEAT = 4; /* "!n" only pays from four equal columns on */

/* what xterm shows for a sixel percentage: 16 bits, then their high byte (read back from
   its pixels: 12% shows 30, 13% shows 33) */
static int xterm_level8(int percent) {
    return (percent * 65535 / 100) >> 8;
}

int sixel_percent(int v8) {
    int want = v8 & 255, best = 0;
    for (int p = 1; p <= 100; p++)
        if (std::abs(xterm_level8(p) - want) < std::abs(xterm_level8(best) - want)) best = p;
    return best;
}

static void number(std::string &out, int n) {
    char buf[12];
    int len = 0;
    do buf[len++] = char('0' + n % 10);
    while ((n /= 10) > 0);
    while (len) out += buf[--len];
}

static void run(std::string &out, char c, int n) {
    if (n >= MIN_REPEAT) {
        out += '!';
        number(out, n);
        out += c;
        return;
    }
    out.append(size_t(n), c);
}

// One band's line for colour c: for each screen column, the band rows showing c, over the
// scaled columns that column covers. Trailing blank columns are left out.
struct band {
    const uint8_t *rows[6]; /* the screen row under each of the band's pixel rows */
    const uint8_t *was[6];  /* what those rows showed before, or null: every pixel is sent */
    int nrows;
};

// Whether column sx of the band's row j is sent in colour c.
static bool sends(const band &b, int j, int sx, int c) {
    return b.rows[j][sx] == c && (!b.was[j] || b.was[j][sx] != c);
}

static void colour_line(std::string &out, const band &b, int c, int k, int x, int w) {
    char pending = 0;
    int count = 0;
    for (int sx = x / k, end = (x + w - 1) / k; sx <= end; sx++) {
        int from = sx * k < x ? x : sx * k, to = (sx + 1) * k > x + w ? x + w : (sx + 1) * k;
        int bits = 0;
        for (int j = 0; j < b.nrows; j++)
            if (sends(b, j, sx, c)) bits |= 1 << j;
        char ch = char(63 + bits);
        if (ch == pending) {
            count += to - from;
            continue;
        }
        if (count) run(out, pending, count);
        pending = ch, count = to - from;
    }
    if (pending != '?') run(out, pending, count);
}

static void colour_registers(std::string &out, const bool used[256], const uint8_t (*palette)[3]) {
    for (int c = 0; c < 256; c++) {
        if (!used[c]) continue;
        out += '#';
        number(out, c);
        out += ";2";
        for (int i = 0; i < 3; i++) {
            out += ';';
            number(out, sixel_percent(palette[c][i]));
        }
    }
}

void sixel_image(std::string &out, const uint8_t (*screen)[640], const uint8_t (*palette)[3], int k,
                 int x, int y, int w, int h, const uint8_t (*was)[640]) {
    if (k < 1 || w <= 0 || h <= 0 || x < 0 || y < 0 || x + w > W * k || y + h > H * k) return;
    bool used[256] = {}, any = false;
    for (int sy = y / k; sy <= (y + h - 1) / k; sy++)
        for (int sx = x / k; sx <= (x + w - 1) / k; sx++)
            if (!was || was[sy][sx] != screen[sy][sx]) used[screen[sy][sx]] = any = true;
    if (!any) return;
    /* 1:1 pixels, unset pixels left alone; raster attributes give the size */
    out += "\x1bP0;1;0q\"1;1;";
    number(out, w);
    out += ';';
    number(out, h);
    colour_registers(out, used, palette);
    for (int top = y; top < y + h; top += 6) {
        band b;
        b.nrows = y + h - top < 6 ? y + h - top : 6;
        for (int j = 0; j < b.nrows; j++) {
            b.rows[j] = screen[(top + j) / k];
            b.was[j] = was ? was[(top + j) / k] : nullptr;
        }
        bool in_band[256] = {};
        for (int j = 0; j < b.nrows; j++) {
            if (j && b.rows[j] == b.rows[j - 1]) continue;
            for (int sx = x / k; sx <= (x + w - 1) / k; sx++)
                if (!b.was[j] || b.was[j][sx] != b.rows[j][sx]) in_band[b.rows[j][sx]] = true;
        }
        bool first = true;
        for (int c = 0; c < 256; c++) {
            if (!in_band[c]) continue;
            if (!first) out += '$';
            first = false;
            out += '#';
            number(out, c);
            colour_line(out, b, c, k, x, w);
        }
        if (top + 6 < y + h) out += '-';
    }
    out += "\x1b\\";
}
