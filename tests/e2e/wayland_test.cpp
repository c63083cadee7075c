// The real program on Wayland: weston with its X11 backend in a private Xvfb, the program
// with no X display in its environment. Keys go through weston's X window and its grab
// shows the program's screen, found in weston's output. Our own Wayland window runs where
// WAYLAND_DISPLAY is set; SDL_VIDEODRIVER=wayland asks for SDL's Wayland driver instead,
// and the SDL room is run that way too.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "flood.h"
#include "harness.h"
#include "screen.h"
#include "session.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace {

constexpr int OUT_W = 800, OUT_H = 600; /* weston's output: the screen at scale 1, centred */
constexpr int FLOOD_MS = 120000;        /* for a flood to be drained, sanitizers included */

struct Room {
    const char *name;
    const char *env; /* one NAME=value more, or "" */
};
void PrintTo(const Room &r, std::ostream *os) {
    *os << r.name;
}
const Room own = {"own", ""}, sdl = {"sdl", "SDL_VIDEODRIVER=wayland"};

class Wayland : public Session {
  protected:
    virtual Room room() const { return own; }
    bool open_display(std::string &why) override {
        if (!weston_.start(OUT_W, OUT_H)) {
            why = "no Wayland compositor for the Wayland tests: " + weston_.why();
            return false;
        }
        env_ = weston_.env();
        if (*room().env) env_ = with(env_, room().env);
        xenv_ = weston_.xenv();
        return true;
    }
    void close_display() override { weston_.stop(); }
    /* weston's window shows the program's; the first step waits for it to */
    std::string screen_window(std::string &why) override {
        if (editor_.wait(0)) {
            why = "the program ended at once (" + editor_.how_it_ended() + "): " + editor_.err();
            return "";
        }
        return weston_.window();
    }

    // Holds 6 down through weston's X server, whose own repeat is off, while while_held
    // runs, then lets it go.
    void hold_six(const std::function<void()> &while_held) {
        Display *d = XOpenDisplay(weston_.x_display().c_str());
        ASSERT_TRUE(d) << "cannot open weston's X display";
        XAutoRepeatOff(d);
        KeyCode six = XKeysymToKeycode(d, XK_6);
        XTestFakeKeyEvent(d, six, True, CurrentTime);
        XSync(d, False);
        while_held();
        XTestFakeKeyEvent(d, six, False, CurrentTime);
        XSync(d, False);
        XCloseDisplay(d);
    }

    // Waits until weston's output shows want, centred at scale 1; "" or what is wrong.
    std::string wait_for(const Pixels &want, int ms) {
        Display *d = XOpenDisplay(weston_.x_display().c_str());
        if (!d) return "cannot open weston's X display";
        Window w = Window(std::strtoul(weston_.window().c_str(), nullptr, 0));
        long end = now_ms() + ms;
        std::string wrong;
        do {
            Pixels now;
            if (!grab(d, w, now)) {
                wrong = "cannot grab weston's window";
                break;
            }
            wrong = differences(now, want, 1, (OUT_W - 640) / 2, (OUT_H - 480) / 2);
            if (wrong.empty() || editor_.wait(0)) break;
            sleep_ms(20);
        } while (now_ms() < end);
        XCloseDisplay(d);
        return wrong;
    }

    Weston weston_;
};

class WaylandBoth : public Wayland, public ::testing::WithParamInterface<Room> {
  protected:
    Room room() const override { return GetParam(); }
};

TEST_P(WaylandBoth, PickPutMoveAndQuit) {
    ASSERT_NO_FATAL_FAILURE(launch("6 4\n"));
    ASSERT_NO_FATAL_FAILURE(step(
        "", "the editing screen", [](Look &l) { start_screen(l, 6, 4); }, START_MS));
    EXPECT_EQ(title_shown(shot_), "");
    ASSERT_NO_FATAL_FAILURE(step("c66 ", "colour 32 chosen", [](Look &l) {
        l.swatch_frame(2, 0, WHITE);
        l.block(2, 381, 126, 402, colour(32), "sample box");
        l.readout(260, 447, 32, "drawing colour");
    }));
    const Rgb BLUE = colour(32);
    ASSERT_NO_FATAL_FAILURE(step(" 3 6", "put, down right, put, right", [&](Look &l) {
        l.cell(0, 0, BLUE);
        l.cell(1, 1, BLUE);
        l.cell(2, 1, MARK);
        l.preview(0, 0, BLUE);
        l.preview(1, 1, BLUE);
        l.preview(2, 1, BLACK);
        l.readout(484, 404, 3, "cursor x");
        l.readout(484, 414, 2, "cursor y");
    }));
    quit();
}

TEST_P(WaylandBoth, SigtermEndsTheRunWith143) {
    ASSERT_NO_FATAL_FAILURE(launch("5 5\n"));
    ASSERT_NO_FATAL_FAILURE(step(
        "", "the editing screen", [](Look &l) { start_screen(l, 5, 5); }, START_MS));
    ASSERT_EQ(kill(editor_.pid(), SIGTERM), 0);
    ASSERT_TRUE(editor_.wait(EXIT_MS)) << "SIGTERM did not end the program";
    EXPECT_TRUE(editor_.exited_with(143)) << editor_.how_it_ended() << "\n" << editor_.err();
    EXPECT_EQ(editor_.out(), PROMPTS);
    EXPECT_EQ(editor_.err(), "");
}

// weston killed ends the run at once, with one line saying so and status 1, as the X
// server going away does.
TEST_P(WaylandBoth, TheCompositorGoingAwayEndsTheRunWithAReason) {
    ASSERT_NO_FATAL_FAILURE(launch("5 5\n"));
    ASSERT_NO_FATAL_FAILURE(step(
        "", "the editing screen", [](Look &l) { start_screen(l, 5, 5); }, START_MS));
    ASSERT_EQ(kill(weston_.pid(), SIGKILL), 0);
    ASSERT_TRUE(editor_.wait(EXIT_MS)) << "the run went on without its compositor";
    EXPECT_TRUE(editor_.exited_with(1)) << editor_.how_it_ended();
    const std::string &err = editor_.err();
    EXPECT_EQ(err.rfind("tessaglyph: lost the Wayland display tg-wayland", 0), 0u) << err;
    EXPECT_EQ(err.find('\n'), err.size() - 1) << "not one line: " << err;
    EXPECT_EQ(editor_.out(), PROMPTS);
}

INSTANTIATE_TEST_SUITE_P(Rooms, WaylandBoth, ::testing::Values(own, sdl),
                         [](const auto &p) { return std::string(p.param.name); });

// Which libraries the running program has mapped, by file name.
std::string maps_of(pid_t pid) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/maps");
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// Our own window: libwayland-client and libxkbcommon loaded, SDL not, nor libdecor for the
// kiosk shell's fullscreen window, and one thread.
TEST_F(Wayland, TheOwnWindowRunsWithoutSdlOnOneThread) {
    ASSERT_NO_FATAL_FAILURE(launch("5 5\n"));
    ASSERT_NO_FATAL_FAILURE(step(
        "", "the editing screen", [](Look &l) { start_screen(l, 5, 5); }, START_MS));
    ASSERT_NO_FATAL_FAILURE(
        step("6", "a key read", [](Look &l) { l.readout(484, 404, 2, "cursor x"); }));
    std::string maps = maps_of(editor_.pid());
    EXPECT_NE(maps.find("libwayland-client.so"), std::string::npos);
    EXPECT_NE(maps.find("libxkbcommon.so"), std::string::npos);
    EXPECT_EQ(maps.find("libSDL2"), std::string::npos) << "SDL loaded on the own window's run";
    EXPECT_EQ(maps.find("libdecor"), std::string::npos)
        << "libdecor loaded for a fullscreen window";
    std::ifstream status("/proc/" + std::to_string(editor_.pid()) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("Threads:", 0) == 0) {
            EXPECT_EQ(line, "Threads:\t1");
        }
    quit();
}

// Keys with modifiers and without characters read as in the X11 window: the keypad with
// Num Lock on types digits, so moves, without it reads 0 and a code; Alt+D reads 0 and 32, which
// puts; Ctrl+D and Shift+D do not clear. The screen ends as the scripted host's for those reads.
TEST_F(Wayland, KeysReadAsInTheX11Window) {
    ASSERT_NO_FATAL_FAILURE(launch("8 8\n"));
    ASSERT_NO_FATAL_FAILURE(step(
        "", "the editing screen", [](Look &l) { start_screen(l, 8, 8); }, START_MS));
    const std::vector<std::string> keys = {
        "c",        "6",        "6",       "space", /* colour 32 */
        "KP_Right", "KP_Down", /* Num Lock off (xdotool sets it as each keysym needs) */
        "KP_3",     "KP_3",    /* Num Lock on: digits, so moves */
        "alt+d",    "ctrl+d",   "shift+d", "F1",     "F12", "Up",
        "Next",     "KP_Enter", "Tab",     "Escape", "6",   "space"};
    const std::string reads = std::string("c66 ") + '\0' + 'M' + '\0' + 'P' + "33" + '\0' + ' ' +
                              '\x04' + 'D' + '\0' + ';' + '\0' + '\x86' + '\0' + 'H' + '\0' + 'Q' +
                              '\r' + '\t' + '\x1b' + "6 ";
    Pixels want;
    std::string why;
    ASSERT_TRUE(scripted_screen("8 8\n", reads, want, why)) << why;
    ASSERT_TRUE(send_keys(xenv_, keys, why)) << why;
    EXPECT_EQ(wait_for(want, STEP_MS * 2), "") << editor_.how_it_ended() << " " << editor_.err();
    quit();
}

// A key held down repeats at the compositor's rate, and stops when it is let go: the X
// server's own repeat is off, so every repeat the program reads is its own.
TEST_F(Wayland, AHeldKeyRepeatsUntilItIsLetGo) {
    ASSERT_NO_FATAL_FAILURE(launch("16 16\n"));
    ASSERT_NO_FATAL_FAILURE(step(
        "", "the editing screen", [](Look &l) { start_screen(l, 16, 16); }, START_MS));
    hold_six([&] {
        step("", "6 held: the cursor at the right edge",
             [](Look &l) { l.readout(484, 404, 16, "cursor x"); });
    });
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_NO_FATAL_FAILURE(
        step("4", "6 let go, then 4", [](Look &l) { l.readout(484, 404, 15, "cursor x"); }));
    sleep_ms(500);
    ASSERT_NO_FATAL_FAILURE(step(
        "", "no repeat after the key was let go",
        [](Look &l) { l.readout(484, 404, 15, "cursor x"); }, 200));
    quit();
}

// A key let go while the program was stopped past the repeat delay: the timer ran out
// meanwhile, but the release read with it stops the repeat first, so the key moves once.
TEST_F(Wayland, AKeyLetGoWhileTheProgramWasStoppedDoesNotRepeat) {
    ASSERT_NO_FATAL_FAILURE(launch("16 16\n"));
    ASSERT_NO_FATAL_FAILURE(step(
        "", "the editing screen", [](Look &l) { start_screen(l, 16, 16); }, START_MS));
    hold_six([&] {
        step("", "6 pressed: one move", [](Look &l) { l.readout(484, 404, 2, "cursor x"); });
        kill(editor_.pid(), SIGSTOP);
    });
    sleep_ms(1000); /* the release reaches the program's socket; the timer runs out */
    kill(editor_.pid(), SIGCONT);
    ASSERT_FALSE(HasFatalFailure());
    sleep_ms(300);
    ASSERT_NO_FATAL_FAILURE(step(
        "", "let go while stopped: no repeat", [](Look &l) { l.readout(484, 404, 2, "cursor x"); },
        200));
    quit();
}

// With key repeat turned off in the compositor (rate 0), a key held well past the usual
// delay moves the cursor once: the window goes by the compositor's repeat_info, not its own.
class WaylandNoRepeat : public Wayland {
  protected:
    bool open_display(std::string &why) override {
        if (!weston_.start(OUT_W, OUT_H, "kiosk-shell.so", "[keyboard]\nrepeat-rate=0\n")) {
            why = "no Wayland compositor for the Wayland tests: " + weston_.why();
            return false;
        }
        env_ = weston_.env();
        xenv_ = weston_.xenv();
        return true;
    }
};

TEST_F(WaylandNoRepeat, AHeldKeyDoesNotRepeatWhenTheCompositorSaysNone) {
    ASSERT_NO_FATAL_FAILURE(launch("16 16\n"));
    ASSERT_NO_FATAL_FAILURE(step(
        "", "the editing screen", [](Look &l) { start_screen(l, 16, 16); }, START_MS));
    /* past the 600 ms delay the window takes when told nothing */
    ASSERT_NO_FATAL_FAILURE(hold_six([] { sleep_ms(1500); }));
    ASSERT_NO_FATAL_FAILURE(step("", "6 held, then let go: one move",
                                 [](Look &l) { l.readout(484, 404, 2, "cursor x"); }));
    quit();
}

// The CPU time the process has used, in nanoseconds; -1 once it is gone.
long long runtime_ns(pid_t pid) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/schedstat");
    long long ns = -1;
    f >> ns;
    return ns;
}

// Waits until the process has used no CPU for a while: it has taken what was sent to it.
void wait_idle(pid_t pid, int ms) {
    long end = now_ms() + ms;
    long long last = runtime_ns(pid);
    long since = now_ms();
    while (now_ms() < end && now_ms() - since < 30) {
        sleep_ms(5);
        long long now = runtime_ns(pid);
        if (now != last) last = now, since = now_ms();
    }
}

// A flood of keys typed with no delay ends as the scripted host ends for the same keys.
// weston drops a client whose socket fills: it sends each key's events on their own, each
// costing the socket far more than its bytes, so about a hundred keys fill it on a busy
// machine where the program is not run at once. The flood goes in bursts of FLOOD_BURST
// keys, each sent once the program took the last; a quarter of the X11 flood's keys keeps
// the bursts' waits short.
constexpr size_t FLOOD_BURST = 50;
TEST_F(Wayland, AFloodOfMixedKeysEndsAsTheScriptedHostEnds) {
    ASSERT_NO_FATAL_FAILURE(launch("16 16\n"));
    ASSERT_NO_FATAL_FAILURE(step(
        "", "the editing screen", [](Look &l) { start_screen(l, 16, 16); }, START_MS));
    std::string keys = mixed_keys(flood_keys() / 4), why;
    Pixels want;
    ASSERT_TRUE(scripted_screen("16 16\n", keys, want, why)) << why;
    long start = now_ms();
    for (size_t i = 0; i < keys.size(); i += FLOOD_BURST) {
        ASSERT_TRUE(xtest_type(weston_.x_display(), keys.substr(i, FLOOD_BURST), why)) << why;
        wait_idle(editor_.pid(), FLOOD_MS);
    }
    long sent = now_ms();
    ASSERT_EQ(wait_for(want, FLOOD_MS), "")
        << "after a flood of " << keys.size() << " keys; the program: " << editor_.how_it_ended()
        << " " << editor_.err();
    long shown = now_ms();
    std::printf(
        "[ flood    ] %zu keys: sent in %ld ms, shown %ld ms after the first (%.0f keys/s)\n",
        keys.size(), sent - start, shown - start,
        1000.0 * double(keys.size()) / double(std::max(shown - start, 1L)));
    quit();
}

// SDL's own framebuffer is the only one on Wayland: ruling it out leaves a reason that says so.
TEST_F(Wayland, NoSurfaceAtAllInSdlGivesTheReason) {
    Child editor;
    ASSERT_TRUE(editor.start(
        {TG_EDITOR}, with(with(env_, sdl.env), "SDL_FRAMEBUFFER_ACCELERATION=software"), SIGKILL))
        << editor.error();
    ASSERT_TRUE(editor.write("5 5\n"));
    ASSERT_TRUE(editor.wait(START_MS)) << "the program did not end";
    EXPECT_TRUE(editor.exited_with(255)) << editor.how_it_ended();
    EXPECT_EQ(editor.out(),
              PROMPTS + "\nBGI Error: Graphics not initialized (use 'initgraph')\n\n");
    EXPECT_EQ(editor.err(),
              "tessaglyph: cannot open a window: no window surface on SDL's wayland driver, and "
              "SDL_FRAMEBUFFER_ACCELERATION=software rules out SDL's own\n");
}

// Under weston's desktop shell, which draws no frames, the window gets one from libdecor: its
// title bar above the screen.
class WaylandDesktop : public Wayland {
  protected:
    bool open_display(std::string &why) override {
        if (!weston_.start(OUT_W + 160, OUT_H + 100, "desktop-shell.so")) {
            why = "no Wayland compositor for the Wayland tests: " + weston_.why();
            return false;
        }
        env_ = weston_.env();
        xenv_ = weston_.xenv();
        return true;
    }
};

// The title bar is drawn: a band above the screen of one colour, where the desktop behind
// it has a pattern.
bool title_bar_at(const Pixels &p, int x, int y) {
    if (y < 24) return false;
    for (int i = 4; i < 100; i++)
        if (!(p.at(x + i, y - 20) == p.at(x + 4, y - 20))) return false;
    return true;
}

TEST_F(WaylandDesktop, TheWindowGetsAFrameFromLibdecor) {
    ASSERT_NO_FATAL_FAILURE(launch("5 5\n"));
    long end = now_ms() + START_MS;
    int x = -1, y = -1;
    bool framed = false;
    std::string why;
    Display *d = XOpenDisplay(weston_.x_display().c_str());
    ASSERT_TRUE(d) << "cannot open weston's X display";
    Window w = Window(std::strtoul(weston_.window().c_str(), nullptr, 0));
    for (Pixels p; now_ms() < end && !framed && grab(d, w, p); sleep_ms(20)) {
        Shot g, screen;
        g.w = p.w, g.h = p.h;
        for (const Rgb &c : p.rgb) g.rgb.insert(g.rgb.end(), {c.r, c.g, c.b});
        if (x < 0 && !find_screen(g, screen, why, &x, &y)) x = -1;
        framed = x >= 0 && title_bar_at(p, x, y);
    }
    XCloseDisplay(d);
    ASSERT_GE(x, 0) << "the screen never showed in weston's output: " << why;
    EXPECT_TRUE(framed) << "no title bar above the screen at (" << x << ", " << y << ")";
    EXPECT_NE(maps_of(editor_.pid()).find("libdecor-0.so"), std::string::npos);
    quit();
}

// A run of the editor under the tiny compositor (an output of 2560 x 1920 at scale 2, the
// keys it types after the first buffer, then the close request): the editor ended, and the
// compositor's log.
class WaylandTiny : public ::testing::Test {
  protected:
    void run_with(const std::string &keys) {
        char dir[] = "/tmp/tg-tiny-XXXXXX";
        ASSERT_TRUE(mkdtemp(dir));
        dir_ = dir;
        Env env = with(clean_env(), "XDG_RUNTIME_DIR=" + dir_);
        ASSERT_TRUE(compositor_.start({TG_TINY_COMPOSITOR, "tg-tiny", "2560", "1920", "2", keys},
                                      env, SIGKILL))
            << compositor_.error();
        ASSERT_TRUE(compositor_.wait_output("ready\n", START_MS)) << compositor_.err();
        ASSERT_TRUE(editor_.start({TG_EDITOR}, with(env, "WAYLAND_DISPLAY=tg-tiny"), SIGKILL))
            << editor_.error();
        ASSERT_TRUE(editor_.write("5 5\n"));
        ASSERT_TRUE(editor_.wait(START_MS)) << "the run did not end";
        compositor_.wait_output("client gone\n", EXIT_MS);
        compositor_.kill_now();
        log_ = compositor_.out();
    }
    void TearDown() override {
        editor_.kill_now();
        compositor_.kill_now();
        if (!dir_.empty()) rmdir(dir_.c_str());
    }
    /* the damage of each buffer committed at w x h and the buffer scale 2 */
    std::vector<long long> damage_at(const std::string &size) const {
        std::string line = "buffer " + size + " scale 2 damage ";
        std::vector<long long> d;
        for (size_t at = log_.find(line); at != std::string::npos; at = log_.find(line, at + 1))
            d.push_back(std::atoll(log_.c_str() + at + line.size()));
        return d;
    }

    Child compositor_, editor_;
    std::string dir_, log_;
};

// The buffers in a compositor that never releases one: the window commits each of its two
// once, the first whole, the next with only the cells a key changed damaged, and then waits
// rather than write into a buffer the compositor holds. The close request then ends the run
// as the X11 close button does: status 0. Before that the window asked for server-side
// decorations, named itself, and drew at the output's buffer scale: an output of 2560 x 1920
// at scale 2 takes the screen at scale 3 (the largest that fits with room for a frame), in a
// window of 960 x 720 of the output's units.
TEST_F(WaylandTiny, TwoBuffersOnlyChangesDamagedAndTheCloseRequestEndsWith0) {
    ASSERT_NO_FATAL_FAILURE(run_with("666"));
    EXPECT_TRUE(editor_.exited_with(0)) << editor_.how_it_ended() << "\n" << editor_.err();
    EXPECT_EQ(editor_.out(), PROMPTS);
    EXPECT_EQ(editor_.err(), "");
    for (const char *line :
         {"title Tessaglyph\n", "app_id Tessaglyph\n", "decoration mode 2\n", "client gone\n"})
        EXPECT_NE(log_.find(line), std::string::npos) << line << "not in:\n" << log_;
    EXPECT_EQ(log_.find("held buffer attached"), std::string::npos) << log_;
    std::vector<long long> damage = damage_at("1920x1440");
    ASSERT_EQ(damage.size(), 2u) << "two buffers committed once each, at 1920 x 1440:\n" << log_;
    EXPECT_EQ(damage[0], 1920LL * 1440) << "the first commit damages the whole buffer";
    EXPECT_GT(damage[1], 0) << "a key's change damaged";
    EXPECT_LT(damage[1], 1920LL * 1440 / 50) << "only what the key changed damaged";
}

// A window configured to another size gets new buffers of that size, drawn whole (the screen
// letterboxed at scale 3 in 2000 x 1600), then only the changes again.
TEST_F(WaylandTiny, AConfiguredSizeGetsBuffersOfThatSize) {
    ASSERT_NO_FATAL_FAILURE(run_with(">6"));
    EXPECT_TRUE(editor_.exited_with(0)) << editor_.how_it_ended() << "\n" << editor_.err();
    std::vector<long long> damage = damage_at("2000x1600");
    ASSERT_EQ(damage.size(), 2u) << log_;
    EXPECT_EQ(damage[0], 2000LL * 1600);
    EXPECT_GT(damage[1], 0);
    EXPECT_LT(damage[1], 2000LL * 1600 / 50);
    EXPECT_EQ(log_.find("held buffer attached"), std::string::npos) << log_;
}

// A protocol error from the compositor ends the run with one line that names it, status 1.
TEST_F(WaylandTiny, AProtocolErrorEndsTheRunWithAReason) {
    ASSERT_NO_FATAL_FAILURE(run_with("!"));
    EXPECT_TRUE(editor_.exited_with(1)) << editor_.how_it_ended();
    EXPECT_EQ(editor_.err(), "tessaglyph: lost the Wayland display tg-tiny: the compositor refused "
                             "a request (wl_surface error 7): wl_surface@3: error 7: refused "
                             "by the tiny compositor\n");
    EXPECT_EQ(editor_.out(), PROMPTS);
}

} // namespace
