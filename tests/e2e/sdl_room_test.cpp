// The SDL room driven in this process on a private Xvfb: keys pushed into SDL's own queue
// as its drivers put them there, read back through the room as the editor reads them.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

#include "harness.h"
#include "host/host.h"
#include "host/room.h"

#include <SDL.h>

namespace {

class SdlRoom : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!x_.start("1024x768x24")) E2E_CANNOT_RUN("no X server: " + x_.why());
        setenv("DISPLAY", x_.display().c_str(), 1);
        unsetenv("SDL_VIDEODRIVER");
    }
    Xvfb x_;
};

void push_key(char c) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.state = SDL_PRESSED;
    e.key.keysym.sym = SDL_Keycode(c);
    e.key.keysym.scancode = c == '4' ? SDL_SCANCODE_4 : SDL_SCANCODE_6;
    SDL_PushEvent(&e);
    SDL_Event t{};
    t.type = SDL_TEXTINPUT;
    t.text.text[0] = c;
    SDL_PushEvent(&t);
}

uint8_t screen[480][640];
uint8_t palette[256][3];

// Opens the room, pushes keys, reads them as the editor's getch does; says what it saw.
[[noreturn]] void read_a_backlog() {
    std::string why;
    if (!sdl_room.open(why)) {
        std::fprintf(stderr, "the room did not open: %s\n", why.c_str());
        _exit(2);
    }
    const host_rect all = {0, 0, 639, 479};
    sdl_room.present(screen, palette, &all, 1);
    constexpr int KEYS = 2000;
    for (int i = 0; i < KEYS; i++) push_key(i % 2 ? '4' : '6');
    int presents = 0, wrong = 0;
    for (int i = 0; i < KEYS; i++) {
        if (!sdl_room.key_ready()) presents++, sdl_room.present(screen, palette, &all, 1);
        wrong += sdl_room.getch() != (i % 2 ? '4' : '6');
    }
    bool more = sdl_room.key_ready();
    std::fprintf(stderr, "%d presents, %d keys wrong, %s\n", presents, wrong,
                 more ? "a key more" : "no key more");
    _exit(0); /* no leak check: SDL's D-Bus leftovers are not what this is about */
}

// Keys piled up are read in order, none lost, and the screen is presented only once no key
// waits, as the editor's getch asks the room (one present per key would drain a backlog
// at the speed of the display's frames).
TEST_F(SdlRoom, ABacklogOfKeysIsReadInOrderWithoutAPresentBetween) {
    EXPECT_EXIT(read_a_backlog(), ::testing::ExitedWithCode(0),
                "^0 presents, 0 keys wrong, no key more\n$");
}

} // namespace
