// Display start-up: the graphics mode, palette entries 253-255 and the glyph reset.
#include "core/state.h"
#include "display/display.h"
#include "display/graphics.h"

int Detect() {
    return 0;
}

void init_card() {
    int gm = 2;
    int gd = installuserdriver("SVGA256", Detect) + 128;
    initgraph(&gd, &gm, "");
    cleardevice();
}

// Writes one palette entry straight to the DAC: index, then red, green, blue.
void C_color(uint8_t regsnum, uint8_t red, uint8_t green, uint8_t blue) {
    outportb(0x3C8, regsnum);
    outportb(0x3C9, red);
    outportb(0x3C9, green);
    outportb(0x3C9, blue);
}

void start() {
    C_color(253, 31, 31, 63);
    C_color(254, 40, 40, 40);
    C_color(255, 63, 63, 63);
    for (int x = 0; x < font_sizeX; x++)
        for (int y = 0; y < font_sizeY; y++) font_size[x][y] = background_color;
}
