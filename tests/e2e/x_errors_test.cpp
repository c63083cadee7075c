// The SDL host against X errors that SDL's own wakeup messages cause when the window closes.
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

#include "harness.h"
#include "host/host.h"
#include "host/room.h"

// Xlib last: its macros (None, Bool, Status) would clash with the headers above.
#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>

namespace {

class XErrors : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!x_.start("1024x768x24")) E2E_CANNOT_RUN("no X server: " + x_.why());
    }
    Xvfb x_;
};

SDL_Window *the_window() {
    for (Uint32 id = 1; id < 16; id++)
        if (SDL_Window *w = SDL_GetWindowFromID(id)) return w;
    return nullptr;
}

// SDL 2.26 wakes its own event wait with a message to the window sent over a second X
// connection. One still on its way when the window closes is answered with BadWindow,
// read while SDL shuts down, and Xlib's default handler would end the run with status 1
// (seen now and then in the window tests under load). Here a message to a window already
// gone, read during host_close, stands in for it.
TEST_F(XErrors, BadWindowForASentMessageDoesNotEndTheRun) {
    setenv("DISPLAY", x_.display().c_str(), 1);
    unsetenv("SDL_VIDEODRIVER");
    EXPECT_EXIT(
        {
            std::string why;
            if (!sdl_room.open(why)) _exit(2); /* SDL itself, not the first room that opens */
            SDL_SysWMinfo info;
            SDL_VERSION(&info.version);
            if (!SDL_GetWindowWMInfo(the_window(), &info) || info.subsystem != SDL_SYSWM_X11)
                _exit(3);
            Display *d = info.info.x11.display;
            Window gone = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
            XDestroyWindow(d, gone);
            XEvent e = {};
            e.xclient.type = ClientMessage;
            e.xclient.window = gone;
            e.xclient.format = 32;
            XSendEvent(d, gone, False, NoEventMask, &e);
            XFlush(d);
            sdl_room.close();
            _exit(0); /* no leak check: SDL's D-Bus leftovers are not what this is about */
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
