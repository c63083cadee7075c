// Editor state definitions.
#include "core/state.h"

#include <cstring>

#include "core/hooks.h"

int16_t font_sizeX;
int16_t font_sizeY;
// Sized for the largest glyph input_size accepts, so x and y stay below 100.
uint8_t font_size[100][100];
uint8_t color_table[16][16];
uint8_t choice_color;
uint8_t before_color;
uint8_t background_color;

// Static storage starts these null, so callers test a hook before calling it, as getch does.
void (*hook_before_wait)();
int (*hook_key)(int, int *, int *);
void (*hook_after_key)();
int (*hook_picker_key)(int, int *, int *);
void (*hook_reset)();

void state_reset() {
    font_sizeX = 0;
    font_sizeY = 0;
    std::memset(font_size, 0, sizeof font_size);
    std::memset(color_table, 0, sizeof color_table);
    choice_color = 0;
    before_color = 0;
    background_color = 0;
    // Must run before the pointers are cleared, or the run's own state would survive the reset.
    if (hook_reset) hook_reset();
    hook_before_wait = nullptr, hook_key = nullptr, hook_after_key = nullptr;
    hook_picker_key = nullptr, hook_reset = nullptr;
}
