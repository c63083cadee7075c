// The two fonts: the 8x8 bitmap font (font 0) and the stroked sans-serif font (font 3).
#pragma once
#include <cstdint>

// Rows top to bottom for characters 32..127; bit 7 is the leftmost column. Every glyph
// leaves column 7 blank; the digits and the minus sign leave row 7 blank too.
extern const uint8_t (&font8x8)[96][8];

// Draws text with the stroked font in the current drawing colour through line(),
// base-unit coordinates scaled by multx/divx across and multy/divy down,
// with the top-left of the text at (x, y).
void stroke_outtext(int x, int y, const char *text, int multx, int divx, int multy, int divy);
