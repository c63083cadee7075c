// The window icon: a lower-case g painted into the edit grid, with the cursor mark in its bowl.
#include "host/icon.h"

namespace {

/* one character a pixel; the colours are the editor's own (see icon_colour) */
// clang-format off
constexpr const char *icon_art[ICON_SIZE] = {
    "kkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkk",
    "kwwwwwwwwwwwwwwwwwwwwwwwwwwwwwkk",
    "kwkkkgkkkgkkkgkkkgkkkgkkkgkkkwkk",
    "kwkkkgkkkgkkkgkkkgkkkgkkkgkkkwkk",
    "kwkkkgkkkgkkkgkkkgkkkgkkkgkkkwkk",
    "kwgggggggggggggggggggggggggggwkk",
    "kwkkkgrrrgrrrgrrrgrrrgrrrgkkkwkk",
    "kwkkkgrrrgrrrgrrrgrrrgrrrgkkkwkk",
    "kwkkkgrrrgrrrgrrrgrrrgrrrgkkkwkk",
    "kwgggggggggggggggggggggggggggwkk",
    "kwkkkgyyygkkkgbbbgkkkgyyygkkkwkk",
    "kwkkkgyyygkkkgbbbgkkkgyyygkkkwkk",
    "kwkkkgyyygkkkgbbbgkkkgyyygkkkwkk",
    "kwgggggggggggggggggggggggggggwkk",
    "kwkkkgnnngnnngnnngnnngnnngkkkwkk",
    "kwkkkgnnngnnngnnngnnngnnngkkkwkk",
    "kwkkkgnnngnnngnnngnnngnnngkkkwkk",
    "kwgggggggggggggggggggggggggggwkk",
    "kwkkkgkkkgkkkgkkkgkkkgcccgkkkwkk",
    "kwkkkgkkkgkkkgkkkgkkkgcccgkkkwkk",
    "kwkkkgkkkgkkkgkkkgkkkgcccgkkkwkk",
    "kwgggggggggggggggggggggggggggwkk",
    "kwkkkgmmmgmmmgmmmgmmmgmmmgkkkwkk",
    "kwkkkgmmmgmmmgmmmgmmmgmmmgkkkwkk",
    "kwkkkgmmmgmmmgmmmgmmmgmmmgkkkwkk",
    "kwgggggggggggggggggggggggggggwkk",
    "kwkkkgkkkgkkkgkkkgkkkgkkkgkkkwkk",
    "kwkkkgkkkgkkkgkkkgkkkgkkkgkkkwkk",
    "kwkkkgkkkgkkkgkkkgkkkgkkkgkkkwkk",
    "kwwwwwwwwwwwwwwwwwwwwwwwwwwwwwkk",
    "kkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkk",
    "kkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkk",
};
// clang-format on

constexpr uint32_t icon_colour(char c) {
    switch (c) {
    case 'k':
        return 0xFF000000; /* the screen's black */
    case 'w':
        return 0xFFFFFFFF; /* frame, as colour 255 */
    case 'g':
        return 0xFF555555; /* grid lines, dark grey */
    case 'b':
        return 0xFF7D7DFF; /* cursor mark, as colour 253 */
    case 'r':
        return 0xFFFF5555; /* the glyph, in five of the standard colours */
    case 'y':
        return 0xFFFFFF55;
    case 'n':
        return 0xFF55FF55;
    case 'c':
        return 0xFF55FFFF;
    case 'm':
        return 0xFFFF55FF;
    default:
        return 0; /* transparent */
    }
}

constexpr bool icon_art_whole() {
    for (const char *row : icon_art) {
        int n = 0;
        for (; row[n]; n++)
            if (row[n] != '.' && icon_colour(row[n]) == 0) return false;
        if (n != ICON_SIZE) return false;
    }
    return true;
}
static_assert(icon_art_whole(), "every icon row has ICON_SIZE known characters");

constexpr uint32_t icon_pixel(int i) {
    return icon_colour(icon_art[i / ICON_SIZE][i % ICON_SIZE]);
}

} // namespace

/* 1024 entries, each icon_pixel(i), spelled out by the preprocessor */
#define ICON_4(i) icon_pixel(i), icon_pixel(i + 1), icon_pixel(i + 2), icon_pixel(i + 3)
#define ICON_16(i) ICON_4(i), ICON_4(i + 4), ICON_4(i + 8), ICON_4(i + 12)
#define ICON_64(i) ICON_16(i), ICON_16(i + 16), ICON_16(i + 32), ICON_16(i + 48)
#define ICON_256(i) ICON_64(i), ICON_64(i + 64), ICON_64(i + 128), ICON_64(i + 192)
static_assert(ICON_SIZE * ICON_SIZE == 1024);
constinit const uint32_t host_icon[ICON_SIZE * ICON_SIZE] = {ICON_256(0), ICON_256(256),
                                                             ICON_256(512), ICON_256(768)};
