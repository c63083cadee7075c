// The kitty graphics protocol: RGB pixels, deflated, in base64 chunks. Every image is sent
// whole and placed at the cursor: no frame edits, which not every terminal with the
// protocol takes (Konsole ignores them).
#include "host/term/term_kitty.h"

#include <algorithm>
#include <vector>
#include <zlib.h>

#include "host/pixels.h"

constexpr int W = 640, H = 480;
constexpr size_t CHUNK = 4096; /* base64 bytes in one escape code at most */

static std::vector<uint8_t> rgb; /* the pixels of the image being sent, kept for the next */

/* RGB of the screen rectangle [x, x + w) x [y, y + h) in scaled pixels */
static void scaled_rgb(std::vector<uint8_t> &rgb, const uint8_t (*screen)[640],
                       const uint8_t (*palette)[3], int k, int x, int y, int w, int h) {
    uint8_t lut[256][3];
    for (int c = 0; c < 256; c++)
        for (int i = 0; i < 3; i++) lut[c][i] = palette[c][i];
    rgb.resize(size_t(w) * h * 3);
    uint8_t *p = rgb.data();
    for (int j = 0; j < h; j++) {
        if (j && (y + j) / k == (y + j - 1) / k) {
            std::copy(p - size_t(w) * 3, p, p);
            p += size_t(w) * 3;
            continue;
        }
        const uint8_t *src = screen[(y + j) / k];
        for (int i = 0; i < w; i++, p += 3) {
            const uint8_t *c = lut[src[(x + i) / k]];
            p[0] = c[0], p[1] = c[1], p[2] = c[2];
        }
    }
}

static void base64(std::string &out, const uint8_t *s, size_t n) {
    static const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    size_t i = 0;
    for (; i + 3 <= n; i += 3) {
        uint32_t v = uint32_t(s[i]) << 16 | uint32_t(s[i + 1]) << 8 | s[i + 2];
        out += digits[v >> 18], out += digits[(v >> 12) & 63];
        out += digits[(v >> 6) & 63], out += digits[v & 63];
    }
    if (i == n) return;
    uint32_t v = uint32_t(s[i]) << 16 | (i + 1 < n ? uint32_t(s[i + 1]) << 8 : 0);
    out += digits[v >> 18], out += digits[(v >> 12) & 63];
    out += i + 1 < n ? digits[(v >> 6) & 63] : '=';
    out += '=';
}

// One graphics command with the pixels as payload, deflated when that makes it smaller,
// split into chunks as the protocol asks.
static void command(std::string &out, const std::string &keys, const std::vector<uint8_t> &rgb) {
    static std::vector<uint8_t> packed;
    uLongf size = compressBound(uLong(rgb.size()));
    packed.resize(size);
    bool deflated = compress2(packed.data(), &size, rgb.data(), uLong(rgb.size()), 1) == Z_OK &&
                    size < rgb.size();
    static std::string b64;
    b64.clear();
    if (deflated)
        base64(b64, packed.data(), size);
    else
        base64(b64, rgb.data(), rgb.size());
    for (size_t at = 0; at < b64.size() || at == 0; at += CHUNK) {
        bool more = at + CHUNK < b64.size();
        out += "\x1b_G";
        if (at == 0)
            out += keys + (deflated ? ",o=z" : "") + (more ? ",m=1" : "");
        else
            out += more ? "m=1" : "m=0";
        out += ';';
        out.append(b64, at, CHUNK);
        out += "\x1b\\";
    }
}

void kitty_image(std::string &out, uint32_t id, const uint8_t (*screen)[640],
                 const uint8_t (*palette)[3], int k, int x, int y, int w, int h, int off_x,
                 int off_y) {
    if (k < 1 || w <= 0 || h <= 0 || x < 0 || y < 0 || x + w > W * k || y + h > H * k) return;
    scaled_rgb(rgb, screen, palette, k, x, y, w, h);
    std::string keys =
        "a=T,i=" + std::to_string(id) + ",f=24,s=" + std::to_string(w) + ",v=" + std::to_string(h);
    if (off_x > 0) keys += ",X=" + std::to_string(off_x);
    if (off_y > 0) keys += ",Y=" + std::to_string(off_y);
    command(out, keys + ",C=1,q=2", rgb);
}

void kitty_delete(std::string &out, uint32_t id) {
    out += "\x1b_Ga=d,d=I,i=" + std::to_string(id) + ",q=2\x1b\\";
}

void kitty_delete_all(std::string &out) {
    out += "\x1b_Ga=d,d=A,q=2\x1b\\";
}
