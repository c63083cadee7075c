// Display start-up, the editing screen, and cell, preview and number drawing.
#pragma once
#include <cstdint>

void init_card();
int Detect();
void C_color(uint8_t regsnum, uint8_t red, uint8_t green, uint8_t blue);
void start();
void screen_make();
void before_pixelput(int x, int y);
void layout_put(int x, int y);
void int_put(int i, int x, int y);
