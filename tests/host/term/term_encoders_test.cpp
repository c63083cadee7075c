// The sixel and kitty encoders: a screen encoded, decoded again by small decoders here,
// and compared pixel by pixel.
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vector>
#include <zlib.h>

#include "host/term/term_kitty.h"
#include "host/term/term_sixel.h"

namespace {

constexpr int W = 640, H = 480;

// Shared by the encoder tests. Each calls fill first, because other tests write to the screen as
// well.
uint8_t screen[H][W];
uint8_t palette[256][3];

// Only the low six bits count. Repeating the top two at the bottom makes the range reach both
// ends: 63 gives 252 | 3 = 255, and 16 gives 64 | 1 = 65.
int level8(int v) {
    return (v & 63) << 2 | (v & 63) >> 4;
}

// A screen with runs, single pixels and every colour, and a palette of distinct entries
// (6-bit levels as the host is handed them, at 8 bits).
void fill(unsigned seed) {
    std::srand(seed);
    for (int c = 0; c < 256; c++)
        for (int i = 0; i < 3; i++)
            palette[c][i] = uint8_t(level8((c * (7 + 11 * i) + i * 5) & 63));
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++) {
            int r = std::rand();
            screen[y][x] = r % 4 == 0 ? uint8_t(r >> 8) : uint8_t(x / 40 + y / 30 * 16);
        }
}

// ---- sixel ----

struct sixel_picture {
    int w = 0, h = 0;
    std::vector<int> reg;                /* register per pixel, -1 where nothing was drawn */
    std::map<int, std::vector<int>> rgb; /* register -> percentages */
    // Empty after a full decode; otherwise the reason it stopped, with the picture only partly
    // filled.
    std::string why;
};

// Leaves i on the first character that is not a digit; without digits it returns 0 and i stays
// put. Callers step over the separators themselves.
int number(const std::string &s, size_t &i) {
    int v = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') v = v * 10 + (s[i++] - '0');
    return v;
}

// Decodes one DCS q ... ST sixel image: raster attributes, colour registers, sixels.
sixel_picture decode_sixel(const std::string &s) {
    sixel_picture p;
    size_t i = 0;
    // The comma operator sets the reason and then returns the picture; the error returns below
    // work the same way.
    if (s.compare(0, 2, "\x1bP") != 0) return p.why = "no DCS", p;
    i = s.find('q');
    if (i == std::string::npos) return p.why = "no q", p;
    i++;
    if (s[i] != '"') return p.why = "no raster attributes", p;
    i++;
    // The four numbers are pixel height, pixel width, picture width and picture height, with each
    // i++ stepping over a semicolon: "1;1;54;13 is 54 by 13 square pixels.
    int pan = number(s, i);
    i++;
    int pad = number(s, i);
    if (pan != 1 || pad != 1) return p.why = "pixels not square", p;
    i++;
    p.w = number(s, i);
    i++;
    p.h = number(s, i);
    p.reg.assign(size_t(p.w) * p.h, -1);
    int x = 0, band = 0, colour = 0;
    while (i < s.size()) {
        char c = s[i];
        // Escape can only begin the terminator here; the check after the loop makes sure that the
        // terminator ends the string.
        if (c == '\x1b') break;
        if (c == '#') {
            i++;
            colour = number(s, i);
            // #5;2;10;20;30 defines register 5 and selects it, while #5 alone only selects it.
            if (i < s.size() && s[i] == ';') {
                i++;
                if (number(s, i) != 2) return p.why = "not RGB", p;
                std::vector<int> v;
                for (int k = 0; k < 3; k++) i++, v.push_back(number(s, i));
                p.rgb[colour] = v;
            }
            continue;
        }
        // A $ goes back to column 0 of the same band, so that another colour can be laid over it;
        // a - starts the band six rows further down.
        if (c == '$')
            x = 0, i++;
        else if (c == '-')
            x = 0, band++, i++;
        else if (c == '!' || (c >= '?' && c <= '~')) {
            int n = 1;
            // A repeat such as !12~ stands for twelve ~ in a row, so c becomes the character after
            // the count.
            if (c == '!') {
                i++;
                n = number(s, i);
                c = s[i];
            }
            i++;
            // Six pixels in one character: '?' is 0, none set, and '~' is 126 - 63 = 63, all set.
            int bits = c - '?';
            if (!p.rgb.count(colour))
                return p.why = "colour " + std::to_string(colour) + " unset", p;
            for (int k = 0; k < n; k++, x++)
                for (int j = 0; j < 6; j++) {
                    // Bit 0 is the top row of the band. Clear bits are passed over before the
                    // bounds check, so the last band may hang below the picture: at a height of
                    // 13, band 2 covers rows 12 to 17 and only bit 0 may be set.
                    if (!(bits >> j & 1)) continue;
                    int y = band * 6 + j;
                    if (x >= p.w || y >= p.h) return p.why = "sixel beyond the raster", p;
                    p.reg[size_t(y) * p.w + x] = colour;
                }
        } else {
            return p.why = std::string("unexpected byte ") + c, p;
        }
    }
    if (s.compare(s.size() - 2, 2, "\x1b\\") != 0) p.why = "no ST";
    return p;
}

// k is the scale; x, y, w and h are in scaled pixels, so a rectangle can start or end inside a
// screen pixel.
struct sixel_case {
    int k, x, y, w, h;
};

class Sixel : public ::testing::TestWithParam<sixel_case> {};

TEST_P(Sixel, DecodesToTheScreen) {
    const sixel_case c = GetParam();
    // Seeded from the case, so a failing case gets the same picture on every run.
    fill(unsigned(c.k * 1000 + c.x + c.y));
    std::string out;
    sixel_image(out, screen, palette, c.k, c.x, c.y, c.w, c.h);
    sixel_picture p = decode_sixel(out);
    ASSERT_EQ(p.why, "");
    ASSERT_EQ(p.w, c.w);
    ASSERT_EQ(p.h, c.h);
    int wrong = 0;
    for (int j = 0; j < c.h; j++)
        for (int i = 0; i < c.w; i++) {
            // Back from scaled to screen pixels: at scale 3 from x = 500, the first column shows
            // 500 / 3 = 166 and the next 501 / 3 = 167.
            int want = screen[(c.y + j) / c.k][(c.x + i) / c.k];
            int got = p.reg[size_t(j) * c.w + i];
            // Only the first five wrong pixels are printed, but all are counted.
            if (got != want && ++wrong <= 5)
                ADD_FAILURE() << "pixel (" << i << ", " << j << ") is register " << got << ", not "
                              << want;
        }
    EXPECT_EQ(wrong, 0);
    for (const auto &[reg, rgb] : p.rgb)
        for (int i = 0; i < 3; i++) EXPECT_EQ(rgb[i], sixel_percent(palette[reg][i])) << reg;
}

// The sizes include ones that are no multiple of the scale or of the six-row band. The 3 x 3 case
// at scale 3 is exactly the last screen pixel, 1917 / 3 = 639 and 1437 / 3 = 479.
INSTANTIATE_TEST_SUITE_P(
    Rects, Sixel,
    ::testing::Values(sixel_case{1, 0, 0, 640, 480}, sixel_case{1, 100, 7, 1, 1},
                      sixel_case{1, 13, 29, 54, 13}, sixel_case{2, 0, 0, 1280, 960},
                      sixel_case{2, 1, 1, 9, 20}, sixel_case{3, 1917, 1437, 3, 3},
                      sixel_case{3, 500, 611, 131, 47}, sixel_case{7, 70, 700, 77, 41}),
    [](const auto &info) {
        const sixel_case &c = info.param;
        // Test names may hold only letters, digits and underscores, hence the words between the
        // numbers.
        return "scale" + std::to_string(c.k) + "_at_" + std::to_string(c.x) + "_" +
               std::to_string(c.y) + "_" + std::to_string(c.w) + "x" + std::to_string(c.h);
    });

// Given the screen the terminal shows, only the pixels that differ from it are drawn; the
// rest of the image is left unset, so the terminal keeps what it shows there.
TEST_P(Sixel, DrawsOnlyWhatDiffersFromWhatIsShown) {
    const sixel_case c = GetParam();
    fill(unsigned(c.k * 1000 + c.x + c.y));
    static uint8_t was[H][W];
    std::memcpy(was, screen, sizeof was);
    // Three in seven pixels go up by 1 or 2, never by a multiple of 256, so each one chosen really
    // differs from was.
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++)
            if ((x * 3 + y * 5) % 7 < 3) screen[y][x] = uint8_t(screen[y][x] + 1 + (x & 1));
    std::string out;
    sixel_image(out, screen, palette, c.k, c.x, c.y, c.w, c.h, was);
    sixel_picture p; /* no image: nothing drawn */
    // Stands for an image that was not sent. The 1 x 1 case needs it: (100 * 3 + 7 * 5) % 7 = 6,
    // so its only pixel is unchanged and the output may be empty.
    p.w = c.w, p.reg.assign(size_t(c.w) * c.h, -1);
    if (!out.empty()) p = decode_sixel(out);
    ASSERT_EQ(p.why, "");
    int wrong = 0;
    for (int j = 0; j < c.h; j++)
        for (int i = 0; i < c.w; i++) {
            int sx = (c.x + i) / c.k, sy = (c.y + j) / c.k;
            int want = was[sy][sx] == screen[sy][sx] ? -1 : screen[sy][sx];
            int got = p.reg[size_t(j) * c.w + i];
            if (got != want && ++wrong <= 5)
                ADD_FAILURE() << "pixel (" << i << ", " << j << ") is register " << got << ", not "
                              << want;
        }
    EXPECT_EQ(wrong, 0);
    // The same screen is given as new and as shown, and even a header without pixels would count
    // as a failure.
    std::string none;
    sixel_image(none, was, palette, c.k, c.x, c.y, c.w, c.h, was);
    EXPECT_EQ(none, ""); /* nothing differs: no image at all */
}

// Only what the image covers is sent: a rectangle of one colour is short, whatever the
// rest of the screen holds.
TEST(SixelBytes, GrowWithTheArea) {
    fill(3);
    // The block of colour 9 reaches 20 pixels beyond the image on every side, so noise appears in
    // the output only if the encoder looks outside its rectangle.
    for (int y = 100; y < 200; y++) std::memset(&screen[y][100], 9, 100);
    std::string out;
    sixel_image(out, screen, palette, 1, 120, 120, 60, 60);
    EXPECT_LT(out.size(), 200u) << out;
}

// The exact bytes of small images: the registers in order, one line per colour in a band
// ended by '$', bands ended by '-' (none after the last), blank columns at a line's end left
// out, four equal columns or more as a repeat.
TEST(SixelBytes, ExactForSmallImages) {
    std::memset(screen, 0, sizeof screen);
    std::memset(palette, 0, sizeof palette);
    palette[1][0] = 255, palette[2][1] = 255, palette[3][2] = 130;
    for (int y = 0; y < 7; y++) screen[y][0] = screen[y][1] = 1;
    screen[0][1] = 2;
    screen[6][0] = screen[6][1] = 2;
    for (int x = 10; x < 15; x++)
        for (int y = 0; y < 6; y++) screen[y][x] = 3;
    screen[2][12] = 1;
    struct {
        int k, x, y, w, h;
        const char *want;
    } cases[] = {
        {1, 0, 0, 2, 7, "\x1bP0;1;0q\"1;1;2;7#1;2;100;0;0#2;2;0;100;0#1~}$#2?@-#2@@\x1b\\"},
        {1, 10, 0, 5, 6, "\x1bP0;1;0q\"1;1;5;6#1;2;100;0;0#3;2;0;0;51#1??C$#3~~z~~\x1b\\"},
        {2, 20, 0, 10, 12,
         "\x1bP0;1;0q\"1;1;10;12#1;2;100;0;0#3;2;0;0;51#1!4?oo$#3!4~NN!4~-#3!10~\x1b\\"},
        {1, 100, 100, 3, 6, "\x1bP0;1;0q\"1;1;3;6#0;2;0;0;0#0~~~\x1b\\"},
    };
    for (const auto &c : cases) {
        std::string out;
        sixel_image(out, screen, palette, c.k, c.x, c.y, c.w, c.h);
        EXPECT_EQ(out, c.want) << c.k << " " << c.x << " " << c.y;
    }
}

// What xterm 379 as a VT340 shows for each sixel percentage 0 to 100, read from its pixels
// (an image of 101 registers in red, in green and in blue, grabbed under Xvfb).
const int XTERM_SHOWS[101] = {
    0,   2,   5,   7,   10,  12,  15,  17,  20,  23,  25,  28,  30,  33,  35,  38,  40,
    43,  46,  48,  51,  53,  56,  58,  61,  63,  66,  69,  71,  74,  76,  79,  81,  84,
    87,  89,  92,  94,  97,  99,  102, 104, 107, 110, 112, 115, 117, 120, 122, 125, 127,
    130, 133, 135, 138, 140, 143, 145, 148, 151, 153, 156, 158, 161, 163, 166, 168, 171,
    174, 176, 179, 181, 184, 186, 189, 191, 194, 197, 199, 202, 204, 207, 209, 212, 215,
    217, 220, 222, 225, 227, 230, 232, 235, 238, 240, 243, 245, 248, 250, 253, 255};

// The percentage xterm shows nearest the window's 8-bit value: within 1 for every level,
// and no percentage nearer.
TEST(SixelPercent, NearestTheWindowsValue) {
    for (int v = 0; v < 64; v++) {
        int p = sixel_percent(level8(v));
        ASSERT_GE(p, 0);
        ASSERT_LE(p, 100);
        int off = std::abs(XTERM_SHOWS[p] - level8(v));
        EXPECT_LE(off, 1) << "level " << v << ": " << p << "% shows " << XTERM_SHOWS[p] << ", not "
                          << level8(v);
        for (int q = 0; q <= 100; q++)
            EXPECT_GE(std::abs(XTERM_SHOWS[q] - level8(v)), off)
                << "level " << v << ": " << q << "% is nearer than " << p << "%";
    }
    /* the levels where rounding to 8 bits would pick a percentage two off in xterm */
    EXPECT_EQ(sixel_percent(level8(1)), 2);
    EXPECT_EQ(sixel_percent(level8(8)), 13);
    EXPECT_EQ(sixel_percent(level8(15)), 24);
    EXPECT_EQ(sixel_percent(level8(16)), 26);
}

// ---- kitty ----

int unbase64(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    return c == '+' ? 62 : c == '/' ? 63 : -1;
}

std::vector<uint8_t> from_base64(const std::string &s) {
    std::vector<uint8_t> out;
    uint32_t v = 0;
    int bits = 0;
    for (char c : s) {
        int d = unbase64(c);
        // Skips the = padding. The bits it leaves over never make up a byte: TWE= carries 18 bits,
        // of which 16 become two bytes and 2 are dropped.
        if (d < 0) continue;
        v = v << 6 | uint32_t(d), bits += 6;
        // v is never masked: older bits shift out at the top, and the cast keeps just the eight
        // wanted.
        if (bits >= 8) out.push_back(uint8_t(v >> (bits - 8))), bits -= 8;
    }
    return out;
}

// A terminal's image store, as far as these commands go: transmit and place, delete.
struct kitty_store {
    std::map<uint32_t, std::vector<uint8_t>> images; /* RGB */
    std::map<uint32_t, int> width, height, off_x, off_y;
    std::string why;
    size_t commands = 0;

    void apply(std::map<std::string, std::string> keys, const std::string &payload) {
        commands++;
        auto num = [&](const char *k) { return keys.count(k) ? std::stol(keys[k]) : 0L; };
        uint32_t id = uint32_t(num("i"));
        if (keys["q"] != "2") why += "a command without q=2; ";
        std::vector<uint8_t> data = from_base64(payload);
        if (keys["o"] == "z") {
            uLongf n = uLongf(num("s") * num("v") * 3);
            std::vector<uint8_t> raw(n);
            if (uncompress(raw.data(), &n, data.data(), uLong(data.size())) != Z_OK)
                why += "bad deflate; ";
            raw.resize(n);
            data = raw;
        }
        std::string a = keys["a"];
        if (a == "d") {
            if (keys["d"] == "A") images.clear();
            if (keys["d"] == "I") images.erase(id);
            return;
        }
        if (a != "T") {
            why += "not a transmit and place; ";
            return;
        }
        if (keys["f"] != "24") why += "not RGB; ";
        long w = num("s"), h = num("v");
        if (long(data.size()) != w * h * 3) why += "payload is not s x v pixels; ";
        if (keys["C"] != "1") why += "the cursor moves; ";
        images[id] = data, width[id] = int(w), height[id] = int(h);
        off_x[id] = int(num("X")), off_y[id] = int(num("Y"));
    }

    // Reads APC G commands, joining chunks; only the first chunk has keys besides m.
    void feed(const std::string &s) {
        std::map<std::string, std::string> keys;
        std::string payload;
        bool more = false;
        for (size_t at = 0; at < s.size();) {
            if (s.compare(at, 3, "\x1b_G") != 0) {
                why += "bytes outside commands; ";
                return;
            }
            size_t end = s.find("\x1b\\", at);
            std::string body = s.substr(at + 3, end - at - 3);
            at = end + 2;
            size_t semi = body.find(';');
            std::string ks = body.substr(0, semi);
            std::string data = semi == std::string::npos ? "" : body.substr(semi + 1);
            if (data.size() > 4096) why += "a chunk over 4096 bytes; ";
            std::map<std::string, std::string> these;
            for (size_t a = 0; a < ks.size();) {
                size_t b = ks.find(',', a);
                if (b == std::string::npos) b = ks.size();
                std::string kv = ks.substr(a, b - a);
                these[kv.substr(0, kv.find('='))] = kv.substr(kv.find('=') + 1);
                a = b + 1;
            }
            if (more && these.size() != 1) why += "a later chunk with more than m; ";
            // The first chunk's keys describe the whole command and are kept until its last chunk
            // has arrived.
            if (!more) keys = these, payload.clear();
            payload += data;
            // m=1 promises another chunk. The payload is decoded only once the last is joined on,
            // so the padding check applies to the whole and not to each chunk.
            more = these["m"] == "1";
            if (!more && payload.size() % 4) why += "base64 without its padding; ";
            if (!more) apply(keys, payload);
        }
    }
};

std::vector<uint8_t> scaled(int k) {
    std::vector<uint8_t> rgb(size_t(W * k) * H * k * 3);
    for (int y = 0; y < H * k; y++)
        for (int x = 0; x < W * k; x++)
            for (int i = 0; i < 3; i++)
                rgb[(size_t(y) * W * k + x) * 3 + i] = palette[screen[y / k][x / k]][i];
    return rgb;
}

void expect_same(const std::vector<uint8_t> &got, const std::vector<uint8_t> &want, int k) {
    // Sizes are compared first, since the loop reads both buffers up to the length of got.
    ASSERT_EQ(got.size(), want.size());
    int wrong = 0;
    for (size_t p = 0; p < got.size() / 3 && wrong < 5; p++)
        if (std::memcmp(&got[p * 3], &want[p * 3], 3) != 0)
            ADD_FAILURE() << "pixel (" << p % (W * k) << ", " << p / (W * k) << ") differs",
                wrong++;
}

class Kitty : public ::testing::TestWithParam<int> {};

// The whole screen, then rectangles of it (a point, a solid block, a noisy strip at the
// bottom-right edge), each an image of exactly those scaled pixels with the offsets asked
// for; a rectangle past the screen's edge is no image at all.
TEST_P(Kitty, ImagesHoldTheScaledPixels) {
    int k = GetParam();
    fill(unsigned(k));
    kitty_store store;
    std::string out;
    kitty_image(out, 77, screen, palette, k, 0, 0, W * k, H * k);
    store.feed(out);
    ASSERT_EQ(store.why, "");
    expect_same(store.images[77], scaled(k), k);
    EXPECT_EQ(store.off_x[77], 0);
    EXPECT_EQ(store.off_y[77], 0);
    EXPECT_EQ(out.find("X="), std::string::npos) << "a zero offset sent";
    struct {
        int x, y, w, h, ox, oy;
    } rects[] = {{5, 5, 1, 1, 5, 5}, {100, 40, 400, 400, 1, 0}, {600, 470, 40, 10, 0, 3}};
    screen[5][5] ^= 0x55;
    for (int y = 40; y <= 439; y++) std::memset(&screen[y][100], 42, 400);
    for (int y = 470; y < 480; y++)
        for (int x = 600; x < 640; x++) screen[y][x] = uint8_t(x * y);
    std::vector<uint8_t> all = scaled(k);
    uint32_t id = 1;
    for (auto r : rects) {
        out.clear();
        int x = r.x * k, y = r.y * k, w = r.w * k, h = r.h * k;
        kitty_image(out, id, screen, palette, k, x, y, w, h, r.ox, r.oy);
        store.feed(out);
        ASSERT_EQ(store.why, "");
        std::vector<uint8_t> want;
        for (int j = 0; j < h; j++)
            want.insert(want.end(), all.begin() + (long(y + j) * W * k + x) * 3,
                        all.begin() + (long(y + j) * W * k + x + w) * 3);
        EXPECT_EQ(store.images[id], want) << "rectangle " << id;
        EXPECT_EQ(store.off_x[id], r.ox);
        EXPECT_EQ(store.off_y[id], r.oy);
        id++;
    }
    out.clear();
    kitty_image(out, 9, screen, palette, k, 630 * k, 475 * k, 71 * k, 126 * k);
    EXPECT_EQ(out, "");
    out.clear();
    kitty_delete(out, 77);
    store.feed(out);
    EXPECT_EQ(store.images.size(), 3u);
    EXPECT_EQ(store.images.count(77), 0u);
    out.clear();
    kitty_delete_all(out);
    EXPECT_EQ(out, "\x1b_Ga=d,d=A,q=2\x1b\\");
    store.feed(out);
    EXPECT_EQ(store.images.size(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Scales, Kitty, ::testing::Values(1, 2, 3),
                         [](const auto &info) { return "scale" + std::to_string(info.param); });

// An image's bytes follow its area: a solid 400 x 400 block is a few kilobytes once deflated.
TEST(KittyBytes, GrowWithTheArea) {
    fill(5);
    for (int y = 40; y < 440; y++) std::memset(&screen[y][100], 42, 400);
    std::string small, block;
    kitty_image(small, 1, screen, palette, 1, 10, 10, 3, 3);
    kitty_image(block, 1, screen, palette, 1, 100, 40, 400, 400);
    EXPECT_LT(small.size(), 120u);
    EXPECT_LT(block.size(), 4000u);
}

// A reference base64, padded, for the exact bytes of kitty's commands.
std::string to_base64(const std::vector<uint8_t> &b) {
    const char *d = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string o;
    for (size_t i = 0; i < b.size(); i += 3) {
        uint32_t v = uint32_t(b[i]) << 16;
        if (i + 1 < b.size()) v |= uint32_t(b[i + 1]) << 8;
        if (i + 2 < b.size()) v |= b[i + 2];
        o += d[v >> 18];
        o += d[(v >> 12) & 63];
        o += i + 1 < b.size() ? d[(v >> 6) & 63] : '=';
        o += i + 2 < b.size() ? d[v & 63] : '=';
    }
    return o;
}

// What kitty_image must write for a payload: the keys and the first 4096 base64 bytes, then
// 4096 more in each further command; m=1 on all but the last, m=0 on a last that follows.
std::string commands(const std::string &keys, const std::string &b64) {
    std::string o;
    for (size_t at = 0; at == 0 || at < b64.size(); at += 4096) {
        bool more = at + 4096 < b64.size();
        o += "\x1b_G";
        o += at == 0 ? keys + (more ? ",m=1" : "") : (more ? "m=1" : "m=0");
        o += ";" + b64.substr(at, 4096) + "\x1b\\";
    }
    return o;
}

std::vector<uint8_t> deflated(const std::vector<uint8_t> &raw) {
    uLongf n = compressBound(uLong(raw.size()));
    std::vector<uint8_t> z(n);
    EXPECT_EQ(compress2(z.data(), &n, raw.data(), uLong(raw.size()), 1), Z_OK);
    z.resize(n);
    return z;
}

std::vector<uint8_t> rect_rgb(int x, int y, int w, int h) {
    std::vector<uint8_t> rgb;
    for (int j = 0; j < h; j++)
        for (int i = 0; i < w; i++)
            for (int c = 0; c < 3; c++) rgb.push_back(palette[screen[y + j][x + i]][c]);
    return rgb;
}

// A pixel too few to deflate goes as it is: three bytes, four base64 digits, exactly.
TEST(KittyBytes, OnePixelExactly) {
    std::memset(screen, 0, sizeof screen);
    palette[7][0] = 255, palette[7][1] = 0, palette[7][2] = 130;
    screen[3][4] = 7;
    std::string out;
    kitty_image(out, 5, screen, palette, 1, 4, 3, 1, 1, 2, 11);
    EXPECT_EQ(out, "\x1b_Ga=T,i=5,f=24,s=1,v=1,X=2,Y=11,C=1,q=2;/wCC\x1b\\");
}

// Deflated payloads of every length modulo 3 (none, two and one '=' of padding) and of
// exactly one and two chunks' worth (4096 and 8192 base64 bytes, no empty chunk after) and
// just past them, found among rectangles of a noisy screen: each command byte for byte.
TEST(KittyBytes, PaddingAndChunksExactly) {
    fill(11);
    struct target {
        const char *what;
        size_t lo, hi; /* deflated bytes */
    } targets[] = {{"padding 0", 300, 300}, {"padding 1", 301, 301}, {"padding 2", 302, 302},
                   {"4096", 3070, 3072},    {"4100", 3073, 3075},    {"8192", 6142, 6144},
                   {"8196", 6145, 6147}};
    for (const target &t : targets) {
        bool found = false;
        for (int h = 1; h <= 24 && !found; h++) {
            int w = 1;
            while (w < 640 && deflated(rect_rgb(0, 0, w, h)).size() < t.lo) w += 4;
            for (int ww = std::max(1, w - 8); ww <= std::min(640, w + 4) && !found; ww++)
                for (int x = 0; x + ww <= 640 && x < 200 && !found; x++) {
                    std::vector<uint8_t> raw = rect_rgb(x, 0, ww, h), z = deflated(raw);
                    if (z.size() < t.lo || z.size() > t.hi || z.size() >= raw.size()) continue;
                    found = true;
                    std::string out;
                    kitty_image(out, 9, screen, palette, 1, x, 0, ww, h);
                    std::string keys = "a=T,i=9,f=24,s=" + std::to_string(ww) +
                                       ",v=" + std::to_string(h) + ",C=1,q=2,o=z";
                    EXPECT_EQ(out, commands(keys, to_base64(z)))
                        << t.what << ", " << ww << " x " << h << " at " << x;
                }
        }
        EXPECT_TRUE(found) << "no rectangle gave " << t.what;
    }
    /* the chunks as the reference writes them, for the lengths that matter */
    std::string b(8192, 'A');
    EXPECT_EQ(commands("k", b.substr(0, 4096)), "\x1b_Gk;" + b.substr(0, 4096) + "\x1b\\");
    EXPECT_EQ(commands("k", b), "\x1b_Gk,m=1;" + b.substr(0, 4096) + "\x1b\\\x1b_Gm=0;" +
                                    b.substr(0, 4096) + "\x1b\\");
}

} // namespace
