// The command line: GNU options through getopt_long, and at most one FILE.
#include <cstdio>
#include <cstring>
#include <getopt.h>
#include <string>

#include "file/file.h"
#include "host/host.h"

#ifndef TG_VERSION
// Used only when the build defines no TG_VERSION. Either way it must be a string literal, because
// --version joins it to the program's name by literal concatenation.
#define TG_VERSION "1.0"
#endif

// Points into argv and is not a copy, so argv must outlive every use of it.
const char *file_name;
// Once file_options returns -1 these are either both 0 or both within 1 to 100.
int file_size_x, file_size_y;
const char *file_palette_name;

static const char usage[] =
    "Usage: tessaglyph [OPTION]... [FILE]\n"
    "Edit one colour bitmap glyph of up to 100 x 100 pixels in 256 colours.\n"
    "\n"
    "FILE is an 8-bit indexed PNG. An existing FILE is opened; a new one is created\n"
    "at the first save. q, the window's close button and Ctrl+S save it; u undoes\n"
    "and Ctrl+R redoes. Without FILE the glyph lives in memory only. The window\n"
    "shows the 640 x 480 screen at the largest whole scale that fits the screen\n"
    "(1280 x 960 on a 1400 x 1100 screen).\n"
    "\n"
    "  -s, --size=WxH   a new glyph's width and height (1 to 100 each), no prompt\n"
    "  --palette=PALFILE  the glyph's colours from a GIMP .gpl, JASC-PAL .pal,\n"
    "                   Lospec .hex or PNG file (its PLTE, or its first row's\n"
    "                   colours); an existing FILE keeps its indices\n"
    "  -h, --help       show this help and exit\n"
    "  -V, --version    show the version and exit\n"
    "\n"
    "Keys and mouse in the edit grid; the arrows, Home, End, Page Up, Page Down,\n"
    "h j k l, i, Esc and the mouse work only with a FILE or an option:\n"
    "  8 2 4 6, arrows, k j h l   move up, down, left, right\n"
    "  7 9 1 3, Home, Page Up,    move diagonally (only when both coordinates can)\n"
    "    End, Page Down\n"
    "  space / e                  put the drawing / the background colour\n"
    "  d                          clear the glyph to the background colour\n"
    "  c / p                      pick the drawing / the background colour (p fills)\n"
    "  i                          take the colour under the cursor for drawing\n"
    "  u / Ctrl+R / Ctrl+S        undo / redo / save (with a FILE)\n"
    "  q                          quit (saving FILE)\n"
    "  left / right click         put the drawing / the background colour there,\n"
    "                             on the grid or the preview; a drag paints every\n"
    "                             cell it crosses, one step of undo\n"
    "  click on a swatch          make it the drawing colour\n"
    "In the colour picker:\n"
    "  8 2 4 6, arrows, k j h l   move the frame\n"
    "  space, click on a swatch   choose the colour\n"
    "  Esc                        leave the picker with nothing changed\n"
    "FILE's name shows '*' after it while the glyph is not saved.\n"
    "\n"
    "Exit status: 0 if all went well, 1 if a save failed (the glyph is then kept in\n"
    "a rescue file), 2 for a bad command line or a FILE that cannot be edited.\n";

// Adds only the quotes and leaves the text itself as it is. s must not be null.
std::string file_quoted(const char *s) {
    return std::string("'") + s + "'";
}

// One line naming what is wrong, its text from outside escaped as in every error line, then
// the pointer to --help; status 2.
static int bad_usage(const char *what, const char *arg) {
    host_error((std::string("tessaglyph: ") + what + " " + file_quoted(arg)).c_str());
    std::fputs("Try 'tessaglyph --help' for more information.\n", stderr);
    return 2;
}

// Reads the digits from s up to end, which need not be a terminator. The limit of three characters
// keeps v at 999 or less, so it cannot overflow; leading zeros count towards it, so 016 is 16 but
// 0016 is refused. A number out of range is still stored in n before the result says false.
static bool side(const char *s, const char *end, int *n) {
    if (s == end || end - s > 3) return false;
    int v = 0;
    for (const char *p = s; p < end; p++) {
        if (*p < '0' || *p > '9') return false;
        v = v * 10 + (*p - '0');
    }
    *n = v;
    return v >= 1 && v <= 100;
}

// "WxH", each side 1-100, digits only.
static bool parse_size(const char *s) {
    // The first x splits the text, so in 16x24x2 the height part is 24x2, which fails at its
    // second x.
    const char *x = std::strchr(s, 'x');
    if (!x) return false;
    return side(s, x, &file_size_x) && side(x + 1, x + 1 + std::strlen(x + 1), &file_size_y);
}

// Options take effect in the order getopt_long meets them: --help or a bad option ends the parse
// at once, and what follows is not looked at. A repeated --size or --palette replaces the earlier
// one.
int file_options(int argc, char **argv) {
    // P is missing from the short option string below, so the palette has only its long form.
    static const option longs[] = {{"help", no_argument, nullptr, 'h'},
                                   {"version", no_argument, nullptr, 'V'},
                                   {"size", required_argument, nullptr, 's'},
                                   {"palette", required_argument, nullptr, 'P'},
                                   {nullptr, 0, nullptr, 0}};
    // Silences getopt's own messages, as bad_usage writes the error line.
    opterr = 0;
    optind = 0; /* glibc: start afresh, as a test may parse again */
    int c;
    // The leading colon makes a missing value come back as ':' instead of '?'.
    while ((c = getopt_long(argc, argv, ":hVs:", longs, nullptr)) != -1) {
        switch (c) {
        case 'h':
            std::fputs(usage, stdout);
            return 0;
        case 'V':
            std::puts("tessaglyph " TG_VERSION);
            return 0;
        case 's':
            if (!parse_size(optarg)) {
                // A refused size may be half stored: 16x200 leaves 16 and 200 behind.
                file_size_x = file_size_y = 0;
                return bad_usage("invalid size (WxH, each side 1 to 100):", optarg);
            }
            break;
        case 'P':
            file_palette_name = optarg;
            break;
        case ':':
            return bad_usage("option needs a value:", argv[optind - 1]);
        default:
            /* a long option given a value it takes none of (--help=x) names its letter */
            if (optopt && std::strncmp(argv[optind - 1], "--", 2) == 0)
                return bad_usage("option takes no value:", argv[optind - 1]);
            // An unknown letter arrives in optopt, so -xV is reported as -x alone; an unknown long
            // option leaves optopt 0 and is shown as typed.
            if (optopt) {
                char opt[3] = {'-', char(optopt), 0};
                return bad_usage("unknown option", opt);
            }
            return bad_usage("unknown option", argv[optind - 1]);
        }
    }
    // getopt_long has moved the operands behind the options, so FILE may stand before or after
    // them. After -- even a name such as -s is taken as FILE.
    if (optind < argc) file_name = argv[optind++];
    if (optind < argc) return bad_usage("more than one FILE:", argv[optind]);
    return -1;
}
