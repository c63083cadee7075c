// The SDL host's key translation: synthetic SDL events in, getch reads out, no display needed.
#include <cstring>
#include <gtest/gtest.h>
#include <vector>

#include "host/sdl/sdl_keys.h"

// Builds a press as a US layout would give it. For letters the scancode follows from the keycode,
// 'd' giving SDL_SCANCODE_A + 3; for other keys it stays 0, so those cases rest on the keycode
// alone.
static SDL_Event down(SDL_Keycode sym, Uint16 mod = 0) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.state = SDL_PRESSED;
    e.key.keysym.sym = sym;
    e.key.keysym.mod = mod;
    if (sym >= 'a' && sym <= 'z') e.key.keysym.scancode = SDL_Scancode(SDL_SCANCODE_A + sym - 'a');
    return e;
}

// For layouts where the key's position and its keycode disagree: the scancode that down worked out
// is replaced.
static SDL_Event at(SDL_Scancode sc, SDL_Keycode sym, Uint16 mod) {
    SDL_Event e = down(sym, mod);
    e.key.keysym.scancode = sc;
    return e;
}

static SDL_Event text(const char *s) {
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    // The event starts zeroed and the last byte is never copied over, so the text stays terminated
    // even if s is too long.
    std::strncpy(e.text.text, s, sizeof e.text.text - 1);
    return e;
}

struct key_case {
    const char *name;
    std::vector<SDL_Event> events; /* as SDL delivers them for one press */
    std::vector<int> reads;        /* what getch returns, in order */
};

static const Uint16 NUM = KMOD_NUM, SHIFT = KMOD_LSHIFT;

// A typed character is read from the text event, and its key press alone gives nothing; keys
// without text are read from the press. Left Alt or Ctrl with a letter is read from the press, and
// the text after it is dropped. Right Alt alone waits for the text: "d" after the D key is Alt+D,
// read as 0, 32, while "@" after the Q key is AltGr typing '@'. With Num Lock on, keypad digits
// come as text, but Shift+keypad 8 brings none and reads as Up, 0, 72.
static const key_case cases[] = {
    {"q", {down('q'), text("q")}, {'q'}},
    {"Shift+q", {down(SDLK_LSHIFT, SHIFT), down('q', SHIFT), text("Q")}, {'Q'}},
    {"Caps Lock a", {down('a', KMOD_CAPS), text("A")}, {'A'}},
    {"digit", {down('7'), text("7")}, {'7'}},
    {"Shift+5 as the layout types it", {down('5', SHIFT), text("%")}, {'%'}},
    {"space", {down(' '), text(" ")}, {' '}},
    {"Enter", {down(SDLK_RETURN)}, {13}},
    {"Backspace", {down(SDLK_BACKSPACE)}, {8}},
    {"Tab", {down(SDLK_TAB)}, {9}},
    {"Escape", {down(SDLK_ESCAPE)}, {27}},
    {"arrows",
     {down(SDLK_UP), down(SDLK_DOWN), down(SDLK_LEFT), down(SDLK_RIGHT)},
     {0, 72, 0, 80, 0, 75, 0, 77}},
    {"navigation keys",
     {down(SDLK_HOME), down(SDLK_END), down(SDLK_PAGEUP), down(SDLK_PAGEDOWN), down(SDLK_INSERT),
      down(SDLK_DELETE)},
     {0, 71, 0, 79, 0, 73, 0, 81, 0, 82, 0, 83}},
    {"function keys",
     {down(SDLK_F1), down(SDLK_F2), down(SDLK_F3), down(SDLK_F4), down(SDLK_F5), down(SDLK_F6),
      down(SDLK_F7), down(SDLK_F8), down(SDLK_F9), down(SDLK_F10), down(SDLK_F11), down(SDLK_F12)},
     {0, 59, 0, 60, 0, 61, 0, 62, 0, 63, 0, 64, 0, 65, 0, 66, 0, 67, 0, 68, 0, 133, 0, 134}},
    {"keypad Enter without Num Lock", {down(SDLK_KP_ENTER)}, {13}},
    {"Alt+D drops the text",
     {down(SDLK_LALT, KMOD_LALT), down('d', KMOD_LALT), text("d")},
     {0, 32}},
    {"Alt+Shift+D", {down('d', KMOD_LALT | SHIFT), text("D")}, {0, 32}},
    {"Alt+Q and Alt+M", {down('q', KMOD_LALT), down('m', KMOD_LALT)}, {0, 16, 0, 50}},
    {"Alt then a plain key", {down('d', KMOD_LALT), text("d"), down('e'), text("e")}, {0, 32, 'e'}},
    {"Right Alt+D on a US layout", {down('d', KMOD_RALT), text("d")}, {0, 32}},
    {"Right Alt+Shift+D on a US layout", {down('d', KMOD_RALT | SHIFT), text("D")}, {0, 32}},
    {"AltGr+Q typing @", {down('q', KMOD_RALT), text("@")}, {'@'}},
    {"Ctrl+D", {down(SDLK_LCTRL, KMOD_LCTRL), down('d', KMOD_LCTRL)}, {4}},
    {"Ctrl+A and Ctrl+Z, any stray text dropped",
     {down('a', KMOD_RCTRL), text("a"), down('z', KMOD_LCTRL | SHIFT)},
     {1, 26}},
    {"Ctrl+C on a Cyrillic layout goes by position", {at(SDL_SCANCODE_C, 0x441, KMOD_LCTRL)}, {3}},
    {"Ctrl+Alt+D is Alt+D, as in the other rooms", {down('d', KMOD_LCTRL | KMOD_LALT)}, {0, 32}},
    {"Ctrl+Right Alt+D is Alt+D, not AltGr", {down('d', KMOD_LCTRL | KMOD_RALT)}, {0, 32}},
    {"keypad 8 with Num Lock", {down(SDLK_KP_8, NUM), text("8")}, {'8'}},
    {"keypad . with Num Lock", {down(SDLK_KP_PERIOD, NUM), text(".")}, {'.'}},
    {"keypad without Num Lock",
     {down(SDLK_KP_8), down(SDLK_KP_2), down(SDLK_KP_4), down(SDLK_KP_6), down(SDLK_KP_7),
      down(SDLK_KP_9), down(SDLK_KP_1), down(SDLK_KP_3), down(SDLK_KP_0), down(SDLK_KP_PERIOD)},
     {0, 72, 0, 80, 0, 75, 0, 77, 0, 71, 0, 73, 0, 79, 0, 81, 0, 82, 0, 83}},
    {"keypad 5 without Num Lock", {down(SDLK_KP_5)}, {}},
    {"Shift+keypad 8 with Num Lock", {down(SDLK_KP_8, NUM | SHIFT)}, {0, 72}},
    {"keypad Enter", {down(SDLK_KP_ENTER, NUM)}, {13}},
    {"keypad +", {down(SDLK_KP_PLUS, NUM), text("+")}, {'+'}},
    {"modifiers alone",
     {down(SDLK_LSHIFT, SHIFT), down(SDLK_RCTRL, KMOD_RCTRL), down(SDLK_LALT, KMOD_LALT),
      down(SDLK_RALT, KMOD_RALT), down(SDLK_CAPSLOCK, KMOD_CAPS), down(SDLK_NUMLOCKCLEAR, NUM),
      down(SDLK_LGUI, KMOD_LGUI)},
     {}},
    {"Latin-1 character", {text("\xc3\xa9")}, {0xe9}},
    {"the first and last Latin-1 characters", {text("\xc2\xa0\xc3\xbf")}, {0xa0, 0xff}},
    {"character beyond Latin-1", {text("\xe2\x82\xac")}, {}},
    {"malformed UTF-8 is skipped", {text("\xc3x")}, {'x'}},
    {"two characters in one text event", {text("ab")}, {'a', 'b'}},
};

TEST(Keys, EventsGiveTheReadsGetchReturns) {
    for (const key_case &c : cases) {
        // Carries the last key press on to the text event that follows it, which is how the text
        // of Alt+D can be dropped. It has to outlive the events of one case, and start empty for
        // the next so that no case depends on the one before.
        host_keydown last{};
        std::vector<int> got;
        for (const SDL_Event &e : c.events) {
            int out[HOST_MAX_READS];
            int n = host_translate(e, last, out);
            // Only the first n entries are written; the rest of out is uninitialised.
            got.insert(got.end(), out, out + n);
        }
        // The reads of all events are compared as one list, so a missing, extra or misplaced read
        // fails the case, though the message names the case and not the event.
        EXPECT_EQ(got, c.reads) << c.name;
    }
}

TEST(Keys, KeyUpsAndOtherEventsGiveNothing) {
    host_keydown last{};
    int out[HOST_MAX_READS];
    // A copy of a q press with only the type changed, so the type alone has to rule it out.
    SDL_Event up = down('q');
    up.type = SDL_KEYUP;
    SDL_Event edit{};
    edit.type = SDL_TEXTEDITING;
    EXPECT_EQ(host_translate(up, last, out), 0);
    EXPECT_EQ(host_translate(edit, last, out), 0);
}

/* the PC's scan codes of the letter keys a to z */
static const int scan[26] = {30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,
                             49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44};

// On a layout whose letters are not Latin, Ctrl and Alt go by each letter key's position.
TEST(Keys, CtrlAndAltGoByPositionForEveryLetterKey) {
    // Each key sends the same Cyrillic keycode, 0x430, so only the scancode can tell them apart.
    // For i = 3, the D position, Ctrl has to give 4 and Alt 0, 32.
    for (int i = 0; i < 26; i++) {
        host_keydown last{};
        int out[HOST_MAX_READS];
        SDL_Scancode sc = SDL_Scancode(SDL_SCANCODE_A + i);
        // Asserted, not just expected, since out holds nothing readable unless the count is right.
        ASSERT_EQ(host_translate(at(sc, 0x430, KMOD_LCTRL), last, out), 1) << char('a' + i);
        EXPECT_EQ(out[0], i + 1) << char('a' + i);
        ASSERT_EQ(host_translate(at(sc, 0x430, KMOD_LALT), last, out), 2) << char('a' + i);
        EXPECT_EQ(out[1], scan[i]) << char('a' + i);
    }
}
