// The terminal room's pointer events as a program gets them: the room opened with the
// pointer wanted shows a screen of fine diagonal stripes (for a test to find in a grab of
// the terminal) and writes each HOST_POINTER read to the file named first, one a line, as
// "press 1 at 100,50"; q ends it, the terminal given back.
#include <cstdint>
#include <cstdio>
#include <string>

#include "host/host.h"
#include "host/room.h"

static uint8_t screen[480][640];
static uint8_t palette[256][3];

static const char *kind_name(int kind) {
    return kind == HOST_PRESS ? "press" : kind == HOST_MOVE ? "move" : "release";
}

int main(int argc, char **argv) {
    FILE *events = argc > 1 ? std::fopen(argv[1], "w") : nullptr;
    if (!events) return 2;
    for (int i = 0; i < 256; i++) /* 6-bit levels, every entry its own colour */
        palette[i][0] = uint8_t(i & 63), palette[i][1] = uint8_t((i >> 6) * 21),
        palette[i][2] = uint8_t((i * 5) & 63);
    for (auto &entry : palette) /* handed to the room at 8 bits, as the graphics layer does */
        for (uint8_t &v : entry) v = uint8_t(v << 2 | v >> 4);
    for (int y = 0; y < 480; y++)
        for (int x = 0; x < 640; x++) screen[y][x] = uint8_t(x * 7 + y * 13);
    host_pointer_wanted = true;
    std::string why;
    if (!term_room.open(why)) {
        std::fprintf(stderr, "pointer_events: %s\n", why.c_str());
        return 1;
    }
    host_rect all = {0, 0, 639, 479};
    term_room.present(screen, palette, &all, 1);
    for (int r; (r = term_room.getch()) != 'q';) {
        if (r != HOST_POINTER) continue;
        host_pointer_event e = host_pointer();
        std::fprintf(events, "%s %d at %d,%d\n", kind_name(e.kind), e.button, e.x, e.y);
        std::fflush(events);
    }
    term_room.close();
    return 0;
}
