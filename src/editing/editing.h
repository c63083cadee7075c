// The editing loop, the colour picker and the background change.
#pragma once
#include <cstdint>

void key_rtn();
int choose_color(int be); /* -1 when left with nothing changed */
void record_before_color();
void box_eraser(int x, int y);
void view_color(uint8_t choice, int be);
void background();
void glyph_fill(); /* the whole glyph to the background colour, column by column */
