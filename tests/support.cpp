// Shared test helpers.
#include "support.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <vector>

#include "core/state.h"
#include "display/display.h"
#include "display/fonts.h"
#include "display/graphics.h"
#include "host/script.h"

// Gives tests a known starting state, a drawn screen to check and a way to run the whole program
// in-process. The helpers share process-wide state, gfx_screen above all: tg_screen resets it
// first, while tg_graphics and tg_run leave that to the caller. Checks read gfx_screen directly,
// against a golden image or the font's own bitmaps. Golden images are binary PGM files with one
// palette index per byte.
void tg_reset() {
    state_reset();
    gfx_reset();
    script_reset();
}

void tg_graphics() {
    int gm = 2;
    int gd = installuserdriver("SVGA256", Detect) + 128;
    initgraph(&gd, &gm, "");
    cleardevice();
}

// Rows come first in gfx_screen. Nothing is checked here, so x and y must lie on the screen.
int px(int x, int y) {
    return gfx_screen[y][x];
}

static bool read_pgm(const std::string &path, std::vector<uint8_t> &pixels) {
    FILE *f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    int w = 0, h = 0, max = 0;
    // The fgetc takes the single whitespace byte after the header. A space in the format would
    // skip more, eating leading pixels of value 10 or 32.
    bool ok = std::fscanf(f, "P5 %d %d %d", &w, &h, &max) == 3 && w == GFX_W && h == GFX_H &&
              std::fgetc(f) != EOF;
    pixels.resize(GFX_W * GFX_H);
    ok = ok && std::fread(pixels.data(), 1, pixels.size(), f) == pixels.size();
    std::fclose(f);
    return ok;
}

static void write_pgm(const std::string &path, const uint8_t *pixels) {
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f) return;
    std::fprintf(f, "P5\n%d %d\n255\n", GFX_W, GFX_H);
    std::fwrite(pixels, 1, GFX_W * GFX_H, f);
    std::fclose(f);
}

::testing::AssertionResult screen_matches_golden(const std::string &name) {
    std::string base = std::string(TG_GOLDEN_DIR) + "/" + name;
    const uint8_t *actual = &gfx_screen[0][0];
    const char *update = std::getenv("TG_UPDATE_GOLDEN");
    // Only the first character counts, and the image is rewritten without any comparison.
    if (update && *update == '1') {
        write_pgm(base + ".pgm", actual);
        return ::testing::AssertionSuccess() << "rewrote " << base << ".pgm";
    }
    std::vector<uint8_t> expected;
    // A file of the wrong size or cut short ends up here too, just like a missing one.
    if (!read_pgm(base + ".pgm", expected)) {
        write_pgm(base + "_actual.pgm", actual);
        return ::testing::AssertionFailure()
               << "no golden image " << base << ".pgm; wrote " << base
               << "_actual.pgm (run with TG_UPDATE_GOLDEN=1 to accept it)";
    }
    /* diff: matching pixels dark, wrong ones white */
    std::vector<uint8_t> diff(GFX_W * GFX_H);
    int wrong = 0, first = -1;
    for (int i = 0; i < GFX_W * GFX_H; i++) {
        bool bad = expected[i] != actual[i];
        // A matching pixel is at most 255 / 8 = 31, so 255 stands out.
        diff[i] = bad ? 255 : actual[i] / 8;
        // Keeps the lowest index, i = y * GFX_W + x, which the message splits back into x and y.
        if (bad && first < 0) first = i;
        wrong += bad;
    }
    if (wrong == 0) return ::testing::AssertionSuccess();
    write_pgm(base + "_actual.pgm", actual);
    write_pgm(base + "_diff.pgm", diff.data());
    return ::testing::AssertionFailure()
           << wrong << " pixels differ from " << base << ".pgm, first at (" << first % GFX_W << ", "
           << first / GFX_W << "): expected " << int(expected[first]) << ", got "
           << int(actual[first]) << "; see " << base << "_actual.pgm and _diff.pgm"
           << " (TG_UPDATE_GOLDEN=1 accepts the new image)";
}

void tg_screen(int width, int height) {
    tg_reset();
    // Set after the reset and before the start-up calls, so that those run with this size.
    font_sizeX = int16_t(width);
    font_sizeY = int16_t(height);
    init_card();
    start();
    screen_make();
}

::testing::AssertionResult text_at(int x, int y, const char *text, int c) {
    for (int n = 0; text[n]; n++) {
        // The font begins at the space, code 32: 'A' (65) is entry 33. Text must hold no lower
        // codes.
        const uint8_t *rows = font8x8[uint8_t(text[n]) - 32];
        for (int row = 0; row < 8; row++)
            for (int col = 0; col < 8; col++) {
                // The top bit is the leftmost pixel: column 0 tests 0x80, column 7 tests 0x01.
                int want = (rows[row] & (0x80 >> col)) ? c : 0;
                int got = px(x + 8 * n + col, y + row);
                if (got != want)
                    return ::testing::AssertionFailure()
                           << "\"" << text << "\" at (" << x << ", " << y << "): pixel ("
                           << x + 8 * n + col << ", " << y + row << ") is " << got << ", expected "
                           << want;
            }
    }
    return ::testing::AssertionSuccess();
}

int tessaglyph_main(int argc, char **argv); /* main, as the tests link it */

int tg_run(std::vector<std::string> args) {
    args.insert(args.begin(), "tessaglyph");
    std::vector<char *> argv;
    // These pointers lead into args, so the program name goes in first and args stays unchanged
    // during the run.
    for (auto &a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    try {
        return tessaglyph_main(int(args.size()), argv.data());
    } catch (const script_end &e) {
        // The scripted host's exit arrives as this exception, so the test process lives on.
        return e.status;
    }
}

// A folder that cannot be opened gives an empty list, the same as an empty folder.
std::vector<std::string> tg_listing(const std::string &dir, bool hidden) {
    std::vector<std::string> names;
    if (DIR *d = opendir(dir.c_str())) {
        while (dirent *e = readdir(d)) {
            std::string n = e->d_name;
            if (n != "." && n != ".." && (hidden || n[0] != '.')) names.push_back(n);
        }
        closedir(d);
    }
    // readdir promises no order, so sorting makes lists comparable.
    std::sort(names.begin(), names.end());
    return names;
}
