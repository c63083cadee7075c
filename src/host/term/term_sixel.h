// Sixel images of the indexed screen, for terminals that show sixel graphics.
#pragma once
#include <cstdint>
#include <string>

/* the sixel colour percentage for an 8-bit component: the one xterm shows nearest it */
int sixel_percent(int v8);

/* Appends one sixel image of the screen shown at integer scale k: the scaled pixels
   [x, x + w) x [y, y + h). Each palette entry it uses is set as the colour register of
   its own number; pixels outside the image are left as they are. Given was, the screen
   the terminal shows now, only pixels that differ from it are sent, the others left as
   they are; nothing at all when none differs. */
void sixel_image(std::string &out, const uint8_t (*screen)[640], const uint8_t (*palette)[3], int k,
                 int x, int y, int w, int h, const uint8_t (*was)[640] = nullptr);
