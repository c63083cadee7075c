// The screen a run ends on through the scripted host, for comparing a real window with it.
// Standard input: the size answer on its first line, then the keys, one byte a read; or,
// after a first argument --events, words: kN a read of N, pK,B,X,Y a pointer event (kind,
// button, screen pixel).
// Arguments: the program's own (a FILE, --size), if any.
// Standard output: the final 640x480 screen as a PPM image, colours as the window shows them.
// Standard error: what the last present said changed, a line "rect L T R B" each.
#include <array>
#include <cstdio>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>

#include "display/graphics.h"
#include "host/script.h"

int tessaglyph_main(int argc = 1, char **argv = nullptr); /* main, as the tests link it */

int main(int argc, char **argv) {
    std::string in((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
    size_t eol = in.find('\n');
    if (eol == std::string::npos) {
        std::fprintf(stderr, "script_screen: no size answer on the first line\n");
        return 2;
    }
    script_reset();
    script_stdin(in.substr(0, eol + 1));
    bool events = argc > 1 && std::string(argv[1]) == "--events";
    if (events) {
        argv[1] = argv[0], argc--, argv++;
        std::istringstream words(in.substr(eol + 1));
        std::string w;
        while (words >> w) {
            int kind, button, x, y;
            if (w[0] == 'k') {
                script_key(std::stoi(w.substr(1)));
            } else if (std::sscanf(w.c_str(), "p%d,%d,%d,%d", &kind, &button, &x, &y) == 4) {
                script_pointer(kind, button, x, y);
            } else {
                std::fprintf(stderr, "script_screen: no event in '%s'\n", w.c_str());
                return 2;
            }
        }
    } else {
        for (size_t i = eol + 1; i < in.size(); i++) script_key(static_cast<unsigned char>(in[i]));
    }
    try {
        tessaglyph_main(argc, argv);
    } catch (const script_end &) {
    }
    for (const host_rect &r : script_rects())
        std::fprintf(stderr, "rect %d %d %d %d\n", r.l, r.t, r.r, r.b);
    std::printf("P6\n%d %d\n255\n", GFX_W, GFX_H);
    for (int y = 0; y < GFX_H; y++)
        for (int x = 0; x < GFX_W; x++) {
            std::array<uint8_t, 3> c = script_shown(x, y); /* the last present, as a room has it */
            std::putchar(c[0]), std::putchar(c[1]), std::putchar(c[2]);
        }
    return std::fflush(stdout) == 0 ? 0 : 1;
}
