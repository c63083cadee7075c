// libFuzzer target: the glyph file's PNG reader fed arbitrary bytes. A picture it accepts
// must be a glyph (1-100 a side), read the same again, never hand libpng more than a piece
// past the file's chunks it needed, and come back the same through a save and a read: the
// same indices, background, palette entry for entry (any length) and tRNS.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/state.h"
#include "file/file.h"

namespace {

[[noreturn]] void broken(const char *what) {
    std::fprintf(stderr, "png reader: %s\n", what);
    std::abort();
}

// Indexed [x][y] like file_pixels, so one row of the array is one column of the picture.
uint8_t first[100][100];
uint8_t saved[1 << 16];
uint8_t colours[256][3], alpha[256];
int colours_n, alpha_n;

} // namespace

// Runs once before the first input, so the editor's palette is in place for every read.
extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    file_screen_palette();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const char *why = file_read_png(data, size);
    if (file_png_used > size) broken("more bytes used than given");
    size_t used = file_png_used;
    if (why) {
        // The pointers are compared, not the text: the same bytes must give the same reason from
        // the same storage.
        if (file_read_png(data, size) != why) broken("a second read said otherwise");
        return 0;
    }
    if (file_width < 1 || file_width > 100 || file_height < 1 || file_height > 100)
        broken("a picture outside 1-100 accepted");
    if (file_recoloured < 0 || file_recoloured > long(file_width) * file_height)
        broken("more pixels recoloured than there are");
    if (file_colours_n < 1 || file_colours_n > 256 || file_alpha_n < 0 ||
        file_alpha_n > file_colours_n)
        broken("a palette or tRNS of an impossible length");
    if (file_background < 0 || file_background >= file_colours_n)
        broken("a background outside the palette");
    // The palette may be shorter than 256: with 3 colours, only indices 0 to 2 pass.
    for (int x = 0; x < file_width; x++)
        for (int y = 0; y < file_height; y++)
            if (file_pixels[x][y] >= file_colours_n) broken("a pixel outside the palette");
    if (file_recoloured && !file_own_colours) broken("recoloured onto the editor's palette");
    // Copied now because each later read overwrites the file_ globals these come from.
    std::memcpy(colours, file_colours, sizeof colours);
    std::memcpy(alpha, file_alpha, sizeof alpha);
    colours_n = file_colours_n, alpha_n = file_alpha_n;
    // file_write_png is given only a buffer, so the glyph reaches it through globals, set here
    // from what was read.
    font_sizeX = int16_t(file_width), font_sizeY = int16_t(file_height);
    background_color = uint8_t(file_background);
    std::memcpy(font_size, file_pixels, sizeof font_size);
    std::memcpy(first, file_pixels, sizeof first);
    // All 10000 cells are compared, those outside the picture too, so the reader must leave the
    // same values there both times.
    if (file_read_png(data, size) || file_png_used != used ||
        std::memcmp(first, file_pixels, sizeof first) != 0)
        broken("a second read of the same bytes differs");
    size_t n = file_write_png(saved, sizeof saved);
    if (!n) broken("an accepted picture could not be written");
    // A reason here means the writer made a PNG its own reader refuses; that reason becomes the
    // abort message.
    if (const char *why = file_read_png(saved, n)) broken(why);
    if (file_width != font_sizeX || file_height != font_sizeY) broken("size changed");
    if (file_background != background_color) broken("background changed");
    if (file_recoloured != 0) broken("a saved glyph read back with other colours");
    // Only the entries in use count: 16 colours compare 48 bytes.
    if (file_colours_n != colours_n ||
        std::memcmp(file_colours, colours, size_t(3 * colours_n)) != 0)
        broken("the palette changed through a save");
    // With no tRNS the length is 0, and memcmp over 0 bytes finds no difference.
    if (file_alpha_n != alpha_n || std::memcmp(file_alpha, alpha, size_t(alpha_n)) != 0)
        broken("tRNS changed through a save");
    // Column by column, only inside the picture: a 3 x 2 glyph takes three compares of 2 bytes.
    for (int x = 0; x < font_sizeX; x++)
        if (std::memcmp(first[x], file_pixels[x], size_t(font_sizeY)) != 0)
            broken("pixels changed through a save");
    return 0;
}
