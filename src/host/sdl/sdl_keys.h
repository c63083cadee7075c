// Key translation for the SDL host: what getch reads for one SDL keyboard or text event.
#pragma once
#include <SDL.h>

/* a text event holds fewer characters than this, so its reads always fit */
constexpr int HOST_MAX_READS = SDL_TEXTINPUTEVENT_TEXT_SIZE;

/* the last key-down: text events carry no modifiers, the key-down before them does */
struct host_keydown {
    SDL_Keycode sym;
    SDL_Scancode scancode;
    Uint16 mod;
};

/* stores in out the reads e gives (0 then the PC code for a key without a character)
   and returns how many, 0 for none; a key-down is remembered in last */
int host_translate(const SDL_Event &e, host_keydown &last, int out[HOST_MAX_READS]);
