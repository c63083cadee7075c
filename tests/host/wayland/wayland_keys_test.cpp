// The Wayland host's key translation: every keysym, with and without Ctrl and Alt, reads as
// the X11 host reads the same key, its character as xkbcommon gives it.
#include <cstdint>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "host/wayland/wayland_keys.h"
#include "host/x11/x11_keys.h"

#include <X11/keysym.h>
#include <xkbcommon/xkbcommon.h>

namespace {

// What XLookupString gives for a keysym in the "C" locale, no modifier: the Latin-1 keysyms as
// themselves, the keypad's and the control keys' ASCII, nothing for the rest.
std::string x_text(uint32_t sym) {
    if ((sym >= 0x20 && sym <= 0x7E) || (sym >= 0xA0 && sym <= 0xFF))
        return std::string(1, char(sym));
    bool ascii = (sym >= XK_BackSpace && sym <= XK_Clear) || sym == XK_Return || sym == XK_Escape ||
                 sym == XK_KP_Tab || sym == XK_KP_Enter ||
                 (sym >= XK_KP_Multiply && sym <= XK_KP_9) || sym == XK_KP_Equal ||
                 sym == XK_Delete;
    if (sym == XK_KP_Space) return " ";
    return ascii ? std::string(1, char(sym & 0x7F)) : "";
}

std::vector<int> x11_reads(uint32_t sym, unsigned keycode, bool ctrl, bool alt) {
    std::string text = x_text(sym);
    x11_press p = {sym, keycode, ctrl, alt, text.data(), int(text.size())};
    int out[X11_TEXT_MAX];
    int n = x11_translate(p, out);
    return std::vector<int>(out, out + n);
}

std::vector<int> wayland_reads(uint32_t sym, unsigned keycode, bool ctrl, bool alt) {
    wayland_press p = {sym, keycode, ctrl, alt, xkb_keysym_to_utf32(sym)};
    int out[WAYLAND_MAX_READS];
    int n = wayland_translate(p, out);
    return std::vector<int>(out, out + n);
}

TEST(WaylandKeys, EveryKeysymReadsAsInTheX11Window) {
    /* no key, the keys of A, C and 1 (letters go by position with Ctrl or Alt), a high one */
    const unsigned keycodes[] = {0, 38, 54, 10, 200};
    int compared = 0;
    for (uint32_t sym = 0x20; sym <= 0xFFFF; sym++)
        for (unsigned keycode : keycodes)
            for (int mods = 0; mods < 4; mods++) {
                bool ctrl = mods & 1, alt = mods & 2;
                ASSERT_EQ(wayland_reads(sym, keycode, ctrl, alt),
                          x11_reads(sym, keycode, ctrl, alt))
                    << "keysym 0x" << std::hex << sym << std::dec << ", keycode " << keycode
                    << (ctrl ? ", Ctrl" : "") << (alt ? ", Alt" : "");
                compared++;
            }
    EXPECT_GT(compared, 1000000);
}

// A few keys spelled out, so the comparison above cannot pass on two tables equally wrong.
TEST(WaylandKeys, KeysGiveThePcCodes) {
    const struct {
        uint32_t sym;
        unsigned keycode;
        bool ctrl, alt;
        std::vector<int> reads;
    } cases[] = {
        {XKB_KEY_q, 24, false, false, {'q'}},
        {XKB_KEY_Q, 24, false, false, {'Q'}},
        {XKB_KEY_eacute, 0, false, false, {0xE9}},
        {XKB_KEY_EuroSign, 0, false, false, {}},
        {XKB_KEY_Return, 36, false, false, {13}},
        {XKB_KEY_KP_Enter, 104, true, false, {13}},
        {XKB_KEY_Up, 111, false, true, {0, 72}},
        {XKB_KEY_KP_Next, 89, false, false, {0, 81}},
        {XKB_KEY_KP_8, 80, false, false, {'8'}},
        {XKB_KEY_KP_Begin, 84, false, false, {}},
        {XKB_KEY_F12, 96, false, false, {0, 134}},
        {XKB_KEY_d, 40, false, true, {0, 32}},
        {XKB_KEY_Cyrillic_ve, 40, false, true, {0, 32}},
        {XKB_KEY_d, 40, true, false, {4}},
        {XKB_KEY_Cyrillic_es, 54, true, false, {3}},
        {XKB_KEY_2, 11, true, false, {}},
        {XKB_KEY_at, 24, false, false, {'@'}}, /* AltGr+Q: Alt is not among the modifiers */
        {XKB_KEY_Alt_L, 64, false, true, {}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(wayland_reads(c.sym, c.keycode, c.ctrl, c.alt), c.reads)
            << "keysym 0x" << std::hex << c.sym;
}

} // namespace
