// What the desktop learns of the window: the class the desktop entry names and our icon.
#include <climits>
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>

#include "harness.h"
#include "icon_golden.h"
#include "screen.h"
#include "session.h"

// Xlib last: its macros (None, Bool, Status) would clash with the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

class Desktop : public Session {};

/* the icon of size x size among those the window lists, as 0xAARRGGBB; empty if none */
std::vector<uint32_t> icon_of(Display *d, ::Window w, int size) {
    Atom type;
    int format;
    unsigned long n, left;
    unsigned char *data = nullptr;
    std::vector<uint32_t> icon;
    if (XGetWindowProperty(d, w, XInternAtom(d, "_NET_WM_ICON", False), 0, LONG_MAX / 4, False,
                           XA_CARDINAL, &type, &format, &n, &left, &data) != Success ||
        !data || format != 32) {
        if (data) XFree(data);
        return icon;
    }
    const unsigned long *p =
        reinterpret_cast<const unsigned long *>(data); /* longs, as Xlib has them */
    for (unsigned long i = 0; i + 2 <= n;) {
        unsigned long iw = p[i], ih = p[i + 1], count = iw * ih;
        if (i + 2 + count > n) break;
        if (iw == unsigned(size) && ih == unsigned(size)) {
            for (unsigned long k = 0; k < count; k++) icon.push_back(uint32_t(p[i + 2 + k]));
            break;
        }
        i += 2 + count;
    }
    XFree(data);
    return icon;
}

TEST_F(Desktop, TheWindowHasTheDesktopEntrysClassAndOurIcon) {
    ASSERT_NO_FATAL_FAILURE(launch("5 5\n"));
    ASSERT_NO_FATAL_FAILURE(step("", "the editing screen", [](Look &l) { start_screen(l, 5, 5); }));
    Display *d = XOpenDisplay(x_.display().c_str());
    ASSERT_TRUE(d);
    ::Window w = ::Window(std::strtoul(win_.c_str(), nullptr, 0));
    XClassHint hint = {};
    ASSERT_TRUE(XGetClassHint(d, w, &hint));
    EXPECT_STREQ(hint.res_name, "tessaglyph");
    EXPECT_STREQ(hint.res_class, "Tessaglyph");
    XFree(hint.res_name);
    XFree(hint.res_class);
    std::vector<uint32_t> icon = icon_of(d, w, ICON_PIXELS);
    XCloseDisplay(d);
    ASSERT_FALSE(icon.empty()) << "no 32x32 _NET_WM_ICON";
    EXPECT_EQ(icon_unlike_the_picture(icon), "");
    quit();
}

} // namespace
