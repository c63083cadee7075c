// The terminal's answers to the start-up queries, told apart from keys typed meanwhile.
#pragma once
#include <cstdint>
#include <string>

constexpr int TERM_PROBE_ID = 31; /* the image id of the kitty graphics query */

struct term_probe {
    bool answered;       /* the device attributes reply came: every earlier answer is in */
    bool sixel;          /* the device attributes list 4: sixel graphics */
    bool kitty;          /* the kitty graphics query was answered OK */
    bool kitty_keys;     /* the kitty keyboard flags were reported */
    int cell_w, cell_h;  /* CSI 16 t: a cell's size in pixels, 0 if not told */
    int area_w, area_h;  /* CSI 14 t: the text area's size in pixels, 0 if not told */
    int registers;       /* sixel colour registers (xterm's XTSMGRAPHICS), -1 if not told */
    int max_w, max_h;    /* the largest sixel image, -1 if not told */
    int pixel_mouse;     /* mode 1016 (mouse reports in pixels) as DECRQM tells it, -1 if not */
    std::string version; /* the terminal's name and version (XTVERSION), empty if not told */
    std::string held;    /* bytes that may be the start of an answer */
    std::string keys;    /* bytes that are no answer: keys typed meanwhile, in order */
};

void term_probe_reset(term_probe &p);
void term_probe_add(term_probe &p, const uint8_t *s, int n);
void term_probe_end(term_probe &p); /* no more answers: what is held was typed */
