// What the flood tests share: the scripted host's screen for the same keys, keys typed
// through XTEST with no delay, and window grabs compared with a screen.
#include "flood.h"

#include <cstdio>
#include <cstdlib>

#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

int flood_keys() {
    const char *n = std::getenv("TG_FLOOD_KEYS");
    return n && std::atoi(n) > 0 ? std::atoi(n) : FLOOD_KEYS;
}

// A channel of an X pixel through the image's mask, as 8 bits: 16-bit displays too.
static uint8_t channel(unsigned long v, unsigned long mask) {
    if (!mask) return 0;
    int shift = __builtin_ctzl(mask);
    unsigned long most = mask >> shift;
    return uint8_t(((v & mask) >> shift) * 255 / most);
}

bool grab(Display *d, Window win, Pixels &p) {
    XWindowAttributes a;
    if (!XGetWindowAttributes(d, win, &a)) return false;
    XImage *im = XGetImage(d, win, 0, 0, unsigned(a.width), unsigned(a.height), AllPlanes, ZPixmap);
    if (!im) return false;
    p.w = a.width, p.h = a.height;
    p.rgb.resize(size_t(p.w) * p.h);
    for (int y = 0; y < p.h; y++)
        for (int x = 0; x < p.w; x++) {
            unsigned long v = XGetPixel(im, x, y);
            p.rgb[size_t(y) * p.w + x] = {channel(v, im->red_mask), channel(v, im->green_mask),
                                          channel(v, im->blue_mask)};
        }
    XDestroyImage(im);
    return true;
}

// Presses and releases each character's key through XTEST with no delay: digits, lower-case
// letters and space, whose keysyms are their own codes; Shift alone for '^'.
bool xtest_type(const std::string &display, const std::string &keys, std::string &why) {
    Display *d = XOpenDisplay(display.c_str());
    int ev, er, maj, min;
    if (!d || !XTestQueryExtension(d, &ev, &er, &maj, &min)) {
        why = "no X display with XTEST at " + display;
        if (d) XCloseDisplay(d);
        return false;
    }
    KeyCode code[256] = {};
    for (unsigned char ch : keys) {
        if (!code[ch]) code[ch] = XKeysymToKeycode(d, ch == '^' ? XK_Shift_L : KeySym(ch));
        if (!code[ch]) {
            why = std::string("no key for '") + char(ch) + "'";
            XCloseDisplay(d);
            return false;
        }
        XTestFakeKeyEvent(d, code[ch], True, CurrentTime);
        XTestFakeKeyEvent(d, code[ch], False, CurrentTime);
    }
    XSync(d, False);
    XCloseDisplay(d);
    return true;
}

// The screen the same answer and keys end on through the scripted host.
bool scripted_screen(const std::string &answer, const std::string &keys, Pixels &p,
                     std::string &why, const std::vector<std::string> &args,
                     std::vector<ScreenRect> *changed) {
    Child c;
    std::vector<std::string> argv = {TG_SCRIPT_SCREEN};
    argv.insert(argv.end(), args.begin(), args.end());
    if (!c.start(argv, clean_env(), SIGKILL)) {
        why = c.error();
        return false;
    }
    c.write(answer + keys);
    c.close_stdin();
    if (!c.wait(60000) || !c.exited_with(0)) {
        why = "script_screen: " + c.how_it_ended() + " " + c.err();
        return false;
    }
    std::string header = "P6\n640 480\n255\n";
    if (c.out().compare(0, header.size(), header) != 0 ||
        c.out().size() != header.size() + 640 * 480 * 3) {
        why = "script_screen wrote no 640x480 image";
        return false;
    }
    const char *px = c.out().data() + header.size();
    p.w = 640, p.h = 480;
    p.rgb.resize(640 * 480);
    for (size_t i = 0; i < p.rgb.size(); i++)
        p.rgb[i] = {uint8_t(px[3 * i]), uint8_t(px[3 * i + 1]), uint8_t(px[3 * i + 2])};
    if (changed) {
        changed->clear();
        ScreenRect r;
        for (size_t at = c.err().find("rect "); at != std::string::npos;
             at = c.err().find("rect ", at + 1))
            if (std::sscanf(c.err().c_str() + at, "rect %d %d %d %d", &r.l, &r.t, &r.r, &r.b) == 4)
                changed->push_back(r);
    }
    return true;
}

bool near(Rgb a, Rgb b, int within) {
    return std::abs(a.r - b.r) <= within && std::abs(a.g - b.g) <= within &&
           std::abs(a.b - b.b) <= within;
}

// What differs between the window and the screen expected in it at scale k from (ox, oy),
// black all around, each colour within a tolerance; empty when they agree.
std::string differences(const Pixels &window, const Pixels &screen, int k, int ox, int oy,
                        int within) {
    std::string wrong;
    int count = 0;
    for (int y = 0; y < window.h && count < 8; y++)
        for (int x = 0; x < window.w && count < 8; x++) {
            int sx = (x - ox) / k, sy = (y - oy) / k;
            bool inside = x >= ox && y >= oy && sx < 640 && sy < 480;
            Rgb want = inside ? screen.at(sx, sy) : Rgb{0, 0, 0};
            Rgb got = window.at(x, y);
            if (near(got, want, within)) continue;
            count++;
            wrong += "window pixel (" + std::to_string(x) + ", " + std::to_string(y) + ") is " +
                     str(got) + ", not " + str(want) + "\n";
        }
    return wrong;
}

// A seeded mix of every command but q: moves, puts, erases, clears and both pickers; the
// last key, a space, leaves a picker that may be open.
std::string mixed_keys(int n) {
    static const char keys[] = "12346789123467891234678912346789    eeccppd";
    std::string s;
    uint32_t r = 12345;
    for (int i = 0; i < n; i++) {
        r = r * 1103515245u + 12345u;
        s += keys[(r >> 16) % (sizeof keys - 1)];
    }
    return s + ' ';
}
