// What the flood tests share: the scripted host's screen for the same keys, keys typed
// through XTEST with no delay, and window grabs compared with a screen.
#pragma once
#include <string>
#include <vector>

#include "harness.h"

#include <X11/Xlib.h>

constexpr int FLOOD_KEYS = 20000; /* keys in a flood, unless TG_FLOOD_KEYS says */
int flood_keys();

// An image of a whole window as the server holds it, in 8-bit RGB.
struct Pixels {
    int w = 0, h = 0;
    std::vector<Rgb> rgb;
    Rgb at(int x, int y) const { return rgb[size_t(y) * w + x]; }
};
bool grab(Display *d, Window win, Pixels &p);

// Presses and releases each character's key through XTEST with no delay: digits, lower-case
// letters and space, whose keysyms are their own codes; Shift alone for '^'.
bool xtest_type(const std::string &display, const std::string &keys, std::string &why);
// A screen rectangle, its edges included.
struct ScreenRect {
    int l, t, r, b;
};
// The screen the same answer and keys end on through the scripted host, given the
// program's arguments (a FILE, --size) if any; and, if asked, what its last present said
// changed.
bool scripted_screen(const std::string &answer, const std::string &keys, Pixels &p,
                     std::string &why, const std::vector<std::string> &args = {},
                     std::vector<ScreenRect> *changed = nullptr);
bool near(Rgb a, Rgb b, int within);
// What differs between the window and the screen expected in it at scale k from (ox, oy),
// black all around, each colour within a tolerance; empty when they agree.
std::string differences(const Pixels &window, const Pixels &screen, int k, int ox, int oy,
                        int within = 0);
// A seeded mix of every command but q: moves, puts, erases, clears and both pickers; the
// last key, a space, leaves a picker that may be open.
std::string mixed_keys(int n);
