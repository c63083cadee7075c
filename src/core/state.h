// Editor state, shared by every routine.
#pragma once
#include <cstdint>

extern int16_t font_sizeX;          /* glyph width, 1-100 after input_size */
extern int16_t font_sizeY;          /* glyph height, 1-100 after input_size */
extern uint8_t font_size[100][100]; /* the glyph, [x][y] palette indices */
extern uint8_t color_table[16][16]; /* swatch colours, [column][row] */
extern uint8_t choice_color;        /* drawing colour */
extern uint8_t before_color;        /* drawing colour when the latest pick began */
extern uint8_t background_color;    /* eraser, clear and fill colour */

void input_size();
void state_reset(); /* all state back to zero (tests) */
