// A run with a command line: the six steps of a run, with FILE read before them and
// saved after them, the glyph read from FILE drawn once the screen is made, and FILE's name
// marked while the glyph differs from what FILE holds.
#include <string>

#include "core/hooks.h"
#include "core/state.h"
#include "display/display.h"
#include "display/graphics.h"
#include "editing/editing.h"
#include "file/file.h"
#include "host/host.h"

void (*file_show_colours)(const uint8_t (*)[3], int) = gfx_glyph_palette;

constexpr int NAME_CHARS = 16;    /* from x = 396 to the size box's right edge at 530 */
constexpr int PALETTE_CHARS = 10; /* from x = 446 to the colour box's right edge at 530 */

// A file's base name as the 8x8 font can show it: each byte or UTF-8 sequence outside
// printable ASCII as one '?', cut to what fits in its box.
static std::string shown_name(const char *name = file_name, int chars = NAME_CHARS) {
    std::string path = name, shown;
    size_t slash = path.find_last_of('/');
    if (slash != std::string::npos) path = path.substr(slash + 1);
    for (size_t i = 0; i < path.size() && int(shown.size()) < chars; i++) {
        unsigned char c = uint8_t(path[i]);
        if (c >= 32 && c < 127) {
            shown += char(c);
            continue;
        }
        shown += '?';
        if (c >= 0xC0)
            while (i + 1 < path.size() && (uint8_t(path[i + 1]) & 0xC0) == 0x80) i++;
    }
    return shown;
}

static bool marked; /* FILE's name shows the unsaved mark */

// FILE's name for NONAME.TSG, with a '*' after it while the glyph is not saved (the name
// cut by one where it would not fit beside it).
static void show_name() {
    std::string name = shown_name();
    if (marked && int(name.size()) == NAME_CHARS) name.pop_back();
    if (marked) name += '*';
    setfillstyle(1, 0);
    bar(396, 424, 529, 431);
    setcolor(255);
    outtextxy(396, 424, name.c_str());
}

void file_mark() {
    bool changed = file_name && file_changed();
    if (changed == marked) return;
    marked = changed;
    show_name();
}

// PALFILE's name for NONAME.COL.
static void show_palette_name() {
    setfillstyle(1, 0);
    bar(446, 437, 529, 444);
    setcolor(255);
    outtextxy(446, 437, shown_name(file_palette_name, PALETTE_CHARS).c_str());
}

// The glyph read from FILE in its cells and preview, and FILE's name.
static void show_file() {
    show_name();
    for (int x = 0; x < font_sizeX; x++)
        for (int y = 0; y < font_sizeY; y++) {
            before_pixelput(x, y);
            layout_put(x, y);
        }
}

static void glyph_from_file() {
    for (int x = 0; x < font_sizeX; x++)
        for (int y = 0; y < font_sizeY; y++) font_size[x][y] = file_pixels[x][y];
}

static void reset() {
    file_reset();
    file_input_reset();
    marked = false;
}

int file_main(int argc, char **argv) {
    hook_reset = reset;
    int status = file_options(argc, argv);
    if (status >= 0) return status;
    if (file_name && !file_open()) return 2;
    if (file_palette_name && !file_use_palette()) return 2;
    bool loaded = file_name && file_loaded();
    if (loaded) {
        font_sizeX = int16_t(file_width), font_sizeY = int16_t(file_height);
        background_color = uint8_t(file_background);
    } else if (file_size_x) {
        font_sizeX = int16_t(file_size_x), font_sizeY = int16_t(file_size_y);
    } else {
        input_size();
    }
    host_pointer_wanted = true; /* the rooms report the mouse before the window opens */
    init_card();
    start();
    if (file_own_colours) file_show_colours(file_colours, file_colours_n);
    if (loaded) glyph_from_file();
    file_begin();
    screen_make();
    if (file_name) show_file();
    if (file_palette_name) show_palette_name();
    hook_before_wait = file_ready;
    file_input_hooks();
    key_rtn();
    host_ending(); /* from here no stop signal cuts the save short */
    closegraph();  /* the window's descriptors free for the save */
    status = file_quit();
    file_report();
    return status;
}
