// The X11 host's key translation: key presses as XLookupString reports them, getch reads out.
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "host/x11/x11_keys.h"

#include <X11/keysym.h>

namespace {

/* keycodes of a PC keyboard (evdev): the PC scan code plus 8 */
constexpr unsigned KC_C = 54, KC_D = 40, KC_Q = 24, KC_2 = 11, KC_ENTER = 36;

// One key press as a row writes it. It owns its text, while the x11_press made from it only points
// there. Shift has no field: it shows in the keysym and the text, as in XK_Q with "Q".
struct press {
    unsigned long sym;
    std::string text; /* as XLookupString gives it in the "C" locale: Latin-1 */
    // 0 stands for a row where the position does not matter.
    unsigned keycode = 0;
    bool ctrl = false, alt = false;
};

// For presses with neither Ctrl nor Alt held. AltGr+Q belongs here too: it arrives as XK_at with
// "@" and must read as that character.
press plain(unsigned long sym, std::string text = "", unsigned keycode = 0) {
    return {sym, text, keycode};
}
// The text is what Ctrl makes of the key, "\x04" for D, or empty on a Cyrillic layout. The keycode
// has no default, as letters may have to be found by position.
press ctrl(unsigned long sym, std::string text, unsigned keycode) {
    return {sym, text, keycode, true, false};
}
// Alt leaves the text as it was, so Alt+D comes with "d"; the translation must give 0, 32 and not
// let the d through.
press alt(unsigned long sym, std::string text, unsigned keycode) {
    return {sym, text, keycode, false, true};
}

// The name is only printed when a row fails, so unlike a gtest name it may hold spaces and signs.
struct key_case {
    const char *name;
    std::vector<press> presses;
    std::vector<int> reads; /* what getch returns, in order */
};

// An Alt letter reads as 0 and the PC scan code, which is the keycode less 8: D is 40 - 8 = 32, Q
// is 24 - 8 = 16, M is 58 - 8 = 50. A Ctrl letter reads as its place in the alphabet, so C is 3 on
// a Cyrillic layout too. With both held Alt wins, and the "\x04" in the text is dropped.
const key_case cases[] = {
    {"q", {plain(XK_q, "q", KC_Q)}, {'q'}},
    {"Shift+q", {plain(XK_Shift_L), plain(XK_Q, "Q", KC_Q)}, {'Q'}},
    {"Caps Lock a", {plain(XK_A, "A")}, {'A'}},
    {"digit", {plain(XK_7, "7")}, {'7'}},
    {"Shift+5 as the layout types it", {plain(XK_percent, "%")}, {'%'}},
    {"space", {plain(XK_space, " ")}, {' '}},
    {"Enter", {plain(XK_Return, "\r", KC_ENTER)}, {13}},
    {"Backspace", {plain(XK_BackSpace, "\b")}, {8}},
    {"Tab and Shift+Tab", {plain(XK_Tab, "\t"), plain(XK_ISO_Left_Tab)}, {9, 9}},
    {"Escape", {plain(XK_Escape, "\x1b")}, {27}},
    {"arrows",
     {plain(XK_Up), plain(XK_Down), plain(XK_Left), plain(XK_Right)},
     {0, 72, 0, 80, 0, 75, 0, 77}},
    {"navigation keys",
     {plain(XK_Home), plain(XK_End), plain(XK_Prior), plain(XK_Next), plain(XK_Insert),
      plain(XK_Delete, "\x7f")},
     {0, 71, 0, 79, 0, 73, 0, 81, 0, 82, 0, 83}},
    {"function keys",
     {plain(XK_F1), plain(XK_F2), plain(XK_F3), plain(XK_F4), plain(XK_F5), plain(XK_F6),
      plain(XK_F7), plain(XK_F8), plain(XK_F9), plain(XK_F10), plain(XK_F11), plain(XK_F12)},
     {0, 59, 0, 60, 0, 61, 0, 62, 0, 63, 0, 64, 0, 65, 0, 66, 0, 67, 0, 68, 0, 133, 0, 134}},
    {"keypad Tab", {plain(XK_KP_Tab, "\t")}, {9}},
    {"Alt+D", {plain(XK_Alt_L), alt(XK_d, "d", KC_D)}, {0, 32}},
    {"Alt+Shift+D", {alt(XK_D, "D", KC_D)}, {0, 32}},
    {"Alt+Q and Alt+M", {alt(XK_q, "q", KC_Q), alt(XK_m, "m", 58)}, {0, 16, 0, 50}},
    {"Alt then a plain key", {alt(XK_d, "d", KC_D), plain(XK_e, "e")}, {0, 32, 'e'}},
    {"Alt+arrow is the arrow", {alt(XK_Up, "", 111)}, {0, 72}},
    {"Alt with a digit gives nothing", {alt(XK_2, "2", KC_2)}, {}},
    {"AltGr+Q typing @", {plain(XK_ISO_Level3_Shift), plain(XK_at, "@", KC_Q)}, {'@'}},
    {"Ctrl+D", {plain(XK_Control_L), ctrl(XK_d, "\x04", KC_D)}, {4}},
    {"Ctrl+A and Ctrl+Shift+Z", {ctrl(XK_a, "\x01", 38), ctrl(XK_Z, "\x1a", 52)}, {1, 26}},
    {"Ctrl with a digit gives nothing", {ctrl(XK_2, "", KC_2)}, {}},
    {"Ctrl+Enter is Enter", {ctrl(XK_Return, "\r", KC_ENTER)}, {13}},
    {"Ctrl+Alt+D is Alt+D, as in the other rooms", {{XK_d, "\x04", KC_D, true, true}}, {0, 32}},
    {"Ctrl+C on a Cyrillic layout goes by position", {ctrl(XK_Cyrillic_es, "", KC_C)}, {3}},
    {"Alt+D on a Cyrillic layout goes by position", {alt(XK_Cyrillic_ve, "", KC_D)}, {0, 32}},
    {"Cyrillic letter alone gives nothing", {plain(XK_Cyrillic_es, "", KC_C)}, {}},
    {"keypad 8 with Num Lock", {plain(XK_KP_8, "8", 80)}, {'8'}},
    {"keypad . with Num Lock", {plain(XK_KP_Decimal, ".", 91)}, {'.'}},
    {"keypad without Num Lock, or with Shift inverting it",
     {plain(XK_KP_Up), plain(XK_KP_Down), plain(XK_KP_Left), plain(XK_KP_Right), plain(XK_KP_Home),
      plain(XK_KP_Prior), plain(XK_KP_End), plain(XK_KP_Next), plain(XK_KP_Insert),
      plain(XK_KP_Delete)},
     {0, 72, 0, 80, 0, 75, 0, 77, 0, 71, 0, 73, 0, 79, 0, 81, 0, 82, 0, 83}},
    {"keypad 5 without Num Lock", {plain(XK_KP_Begin, "", 84)}, {}},
    {"keypad Enter", {plain(XK_KP_Enter, "\r", 104)}, {13}},
    {"keypad +", {plain(XK_KP_Add, "+", 86)}, {'+'}},
    {"modifiers alone",
     {plain(XK_Shift_L), plain(XK_Control_R), plain(XK_Alt_L), plain(XK_Meta_L), plain(XK_Super_L),
      plain(XK_Caps_Lock), plain(XK_Num_Lock), plain(XK_ISO_Level3_Shift), plain(XK_Mode_switch)},
     {}},
    {"modifiers with others held", {ctrl(XK_Alt_L, "", 64), alt(XK_Shift_L, "", 50)}, {}},
    {"Latin-1 character", {plain(XK_eacute, "\xe9")}, {0xe9}},
    {"character beyond Latin-1: no text", {plain(XK_EuroSign, "")}, {}},
    {"a key with no keysym", {plain(0, "", 200)}, {}},
};

TEST(X11Keys, PressesGiveTheReadsGetchReturns) {
    for (const key_case &c : cases) {
        std::vector<int> got;
        // Modifier keys are presses of their own in some rows and must add nothing, so Shift and
        // then Q gives the single read 'Q'.
        for (const press &p : c.presses) {
            // k borrows the text of p, which stays alive in the table throughout the call.
            x11_press k = {p.sym, p.keycode, p.ctrl, p.alt, p.text.data(), int(p.text.size())};
            int out[X11_TEXT_MAX];
            int n = x11_translate(k, out);
            // Only the first n entries of out were filled. n is 0 for a press that gives nothing
            // and 2 for a key such as an arrow.
            got.insert(got.end(), out, out + n);
        }
        // A failed row does not stop the loop, so one run names every row that is wrong.
        EXPECT_EQ(got, c.reads) << c.name;
    }
}

/* the PC's scan codes of the letter keys a to z; their X keycodes are these plus 8 */
const unsigned scan[26] = {30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,
                           49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44};

// On a layout whose letters are not Latin, Ctrl and Alt go by each letter key's position.
TEST(X11Keys, CtrlAndAltGoByPositionForEveryLetterKey) {
    for (int i = 0; i < 26; i++) {
        int out[X11_TEXT_MAX];
        // The keysym is the same for all 26 keys and the text is empty, so only the keycode can
        // tell the letters apart. For i = 0 it is 30 + 8 = 38, the A key, which must give 1; for i
        // = 25 it is 44 + 8 = 52, the Z key, which must give 26.
        x11_press k = {XK_Cyrillic_a, scan[i] + 8, true, false, "", 0};
        // Stops the test on a wrong count, since out[0] would not be set if nothing was written.
        ASSERT_EQ(x11_translate(k, out), 1) << char('a' + i);
        EXPECT_EQ(out[0], i + 1) << char('a' + i);
        // Ctrl has to be cleared as well as Alt set, or this would test Ctrl+Alt instead.
        k.ctrl = false, k.alt = true;
        ASSERT_EQ(x11_translate(k, out), 2) << char('a' + i);
        // The second read is the scan code itself: for D, i is 3 and scan[3] is 32, the same 0, 32
        // that Alt+D gives in the table.
        EXPECT_EQ(out[1], int(scan[i])) << char('a' + i);
    }
}

} // namespace
