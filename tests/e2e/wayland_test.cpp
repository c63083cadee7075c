// The real program on Wayland: weston with its X11 backend in a private Xvfb, the program
// with no X display in its environment. Keys go through weston's X window and its grab
// shows the program's screen, found in weston's output. Our own Wayland window runs where
// WAYLAND_DISPLAY is set; SDL_VIDEODRIVER=wayland asks for SDL's Wayland driver instead,
// and the SDL room is run that way too.
#include <algorithm>
#include <array>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <iterator>
#include <sstream>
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

// A commit as the tiny compositor logged it.
struct Commit {
    long long n = 0;
    int buffer = -1, w = 0, h = 0, scale = 0;
    std::string damage; /* " X,Y,W,H" each rectangle, in buffer pixels */
};
std::vector<Commit> commits_in(const std::string &log) {
    std::vector<Commit> all;
    for (size_t at = log.find("commit "); at != std::string::npos;
         at = log.find("commit ", at + 1)) {
        Commit c;
        int used = 0;
        if (std::sscanf(log.c_str() + at, "commit %lld buffer %d %dx%d scale %d damage%n", &c.n,
                        &c.buffer, &c.w, &c.h, &c.scale, &used) < 5)
            continue;
        size_t eol = log.find('\n', at);
        c.damage = log.substr(at + size_t(used), eol - at - size_t(used));
        all.push_back(c);
    }
    return all;
}

// Where the screen lies in a buffer of w x h: the largest whole scale that fits (at least 1),
// centred, so a buffer smaller than the screen shows its middle.
struct Placement {
    int k, ox, oy;
};
Placement placement(int w, int h) {
    int k = std::max(1, std::min(w / 640, h / 480));
    return {k, (w - 640 * k) / 2, (h - 480 * k) / 2};
}

// The damage rectangles the screen rectangles changed must give in a buffer of w x h: each
// scaled and placed, clipped to the buffer, those left empty dropped.
std::string damage_for(const std::vector<ScreenRect> &changed, int w, int h) {
    Placement p = placement(w, h);
    std::string d;
    for (const ScreenRect &r : changed) {
        int x0 = std::max(0, p.ox + r.l * p.k), y0 = std::max(0, p.oy + r.t * p.k);
        int x1 = std::min(w, p.ox + (r.r + 1) * p.k), y1 = std::min(h, p.oy + (r.b + 1) * p.k);
        if (x0 < x1 && y0 < y1)
            d += " " + std::to_string(x0) + "," + std::to_string(y0) + "," +
                 std::to_string(x1 - x0) + "," + std::to_string(y1 - y0);
    }
    return d;
}

std::string whole(int w, int h) {
    return " 0,0," + std::to_string(w) + "," + std::to_string(h);
}

// The editor under the tiny compositor: one output of WIDTH x HEIGHT at SCALE, and the
// compositor doing what the test says, line by line.
class TinySession {
  public:
    TinySession() = default;
    TinySession(const TinySession &) = delete;
    TinySession &operator=(const TinySession &) = delete;
    ~TinySession() { stop(); }
    void stop() {
        editor_.kill_now();
        compositor_.kill_now();
        if (!dir_.empty()) unlink((dir_ + "/dump.ppm").c_str()), rmdir(dir_.c_str());
        dir_.clear();
    }

    // Starts the compositor, runs the commands given before the client comes, starts the
    // editor with the size answer; false, with why, if either does not start.
    bool start(int w, int h, int scale, const std::string &answer,
               const std::vector<std::string> &before, std::string &why) {
        char dir[] = "/tmp/tg-tiny-XXXXXX";
        if (!mkdtemp(dir)) return why = "no temporary folder", false;
        dir_ = dir;
        Env env = with(clean_env(), "XDG_RUNTIME_DIR=" + dir_);
        if (!compositor_.start({TG_TINY_COMPOSITOR, "tg-tiny", std::to_string(w), std::to_string(h),
                                std::to_string(scale), "-"},
                               env, SIGKILL))
            return why = compositor_.error(), false;
        if (!compositor_.wait_output("ready\n", START_MS)) return why = compositor_.err(), false;
        for (const std::string &c : before) say(c);
        if (!editor_.start({TG_EDITOR}, with(env, "WAYLAND_DISPLAY=tg-tiny"), SIGKILL))
            return why = editor_.error(), false;
        editor_.write(answer);
        return true;
    }
    void say(const std::string &command) { compositor_.write(command + "\n"); }

    // Waits until the log holds text after what was already seen; false if it does not
    // come within ms.
    bool wait_log(const std::string &text, int ms = STEP_MS) {
        long end = now_ms() + ms;
        for (;;) {
            size_t at = compositor_.out().find(text, seen_);
            if (at != std::string::npos) return seen_ = at + text.size(), true;
            if (now_ms() >= end || !compositor_.running()) return false;
            compositor_.drain(10);
        }
    }
    // The n-th commit (from 1), waiting for it; an empty one if it does not come.
    Commit commit(long long n, int ms = STEP_MS) {
        long end = now_ms() + ms;
        for (;;) {
            for (const Commit &c : commits_in(compositor_.out()))
                if (c.n == n) return c;
            if (now_ms() >= end || !compositor_.running()) return Commit();
            compositor_.drain(10);
        }
    }
    long long commits() {
        compositor_.drain(0);
        std::vector<Commit> all = commits_in(compositor_.out());
        return all.empty() ? 0 : all.back().n;
    }

    // Waits until the latest commit shows want, placed as its size gives; "" or what differs.
    std::string wait_shown(const Pixels &want, int ms = STEP_MS) {
        long end = now_ms() + ms;
        std::string wrong;
        do {
            Pixels p;
            if (!dump(p, wrong)) return wrong;
            Placement at = placement(p.w, p.h);
            wrong = differences(p, want, at.k, at.ox, at.oy);
            if (wrong.empty()) return "";
            sleep_ms(50);
        } while (now_ms() < end);
        return wrong;
    }
    bool dump(Pixels &p, std::string &why) {
        std::string path = dir_ + "/dump.ppm";
        say("dump " + path);
        if (!wait_log("dumped ")) return why = "no dump: " + log(), false;
        std::ifstream f(path, std::ios::binary);
        std::string data((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        int w = 0, h = 0, used = 0;
        if (std::sscanf(data.c_str(), "P6\n%d %d\n255\n%n", &w, &h, &used) < 2 || !used ||
            data.size() != size_t(used) + size_t(w) * h * 3)
            return why = "the dump is no PPM image", false;
        p.w = w, p.h = h;
        p.rgb.resize(size_t(w) * h);
        const char *px = data.data() + used;
        for (size_t i = 0; i < p.rgb.size(); i++)
            p.rgb[i] = {uint8_t(px[3 * i]), uint8_t(px[3 * i + 1]), uint8_t(px[3 * i + 2])};
        return true;
    }
    const std::string &log() {
        compositor_.drain(0);
        return compositor_.out();
    }
    // Asks the window to close: the run must end with status 0 and nothing said.
    void close_ends_it() {
        say("close");
        ASSERT_TRUE(editor_.wait(EXIT_MS)) << "the close request did not end the run";
        EXPECT_TRUE(editor_.exited_with(0)) << editor_.how_it_ended() << "\n" << editor_.err();
        EXPECT_EQ(editor_.err(), "");
        EXPECT_TRUE(wait_log("client gone\n", EXIT_MS));
        EXPECT_EQ(log().find("held buffer"), std::string::npos) << log();
    }

    Child compositor_, editor_;

  private:
    std::string dir_;
    size_t seen_ = 0;
};

// The screen and the rectangles its last present changed, through the scripted host.
void expected(const std::string &answer, const std::string &keys, Pixels &p,
              std::vector<ScreenRect> &changed) {
    std::string why;
    ASSERT_TRUE(scripted_screen(answer, keys, p, why, {}, &changed)) << why;
    ASSERT_FALSE(changed.empty()) << "the scripted host presented no change for " << keys;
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

    Child compositor_, editor_;
    std::string dir_, log_;
};

// The buffers in a compositor that never releases one: the window commits each of its two
// once, the first damaged whole, the next with exactly the rectangles the key changed, at
// the screen's scale, and then waits rather than write into a buffer the compositor holds.
// The close request then ends the run as the X11 close button does: status 0. Before that
// the window asked for server-side decorations, named itself, and drew at the output's
// buffer scale: an output of 2560 x 1920 at scale 2 takes the screen at scale 3 (the largest
// that fits with room for a frame), in a window of 960 x 720 of the output's units.
TEST_F(WaylandTiny, TwoBuffersOnlyChangesDamagedAndTheCloseRequestEndsWith0) {
    Pixels want;
    std::vector<ScreenRect> changed;
    ASSERT_NO_FATAL_FAILURE(expected("5 5\n", "6", want, changed));
    ASSERT_NO_FATAL_FAILURE(run_with("666"));
    EXPECT_TRUE(editor_.exited_with(0)) << editor_.how_it_ended() << "\n" << editor_.err();
    EXPECT_EQ(editor_.out(), PROMPTS);
    EXPECT_EQ(editor_.err(), "");
    for (const char *line :
         {"title Tessaglyph\n", "app_id Tessaglyph\n", "decoration mode 2\n", "client gone\n"})
        EXPECT_NE(log_.find(line), std::string::npos) << line << "not in:\n" << log_;
    EXPECT_EQ(log_.find("held buffer"), std::string::npos) << log_;
    std::vector<Commit> c = commits_in(log_);
    ASSERT_EQ(c.size(), 2u) << "two buffers committed once each:\n" << log_;
    for (int i = 0; i < 2; i++) {
        EXPECT_EQ(c[i].buffer, i);
        EXPECT_EQ(c[i].w, 1920);
        EXPECT_EQ(c[i].h, 1440);
        EXPECT_EQ(c[i].scale, 2);
    }
    EXPECT_EQ(c[0].damage, whole(1920, 1440)) << "the first commit damages the whole buffer";
    EXPECT_EQ(c[1].damage, damage_for(changed, 1920, 1440)) << "what the key changed, at scale 3";
}

// A window configured to another size gets new buffers of that size, drawn whole (the screen
// letterboxed at scale 3 in 2000 x 1600), then only the changes again.
TEST_F(WaylandTiny, AConfiguredSizeGetsBuffersOfThatSize) {
    Pixels want;
    std::vector<ScreenRect> changed;
    ASSERT_NO_FATAL_FAILURE(expected("5 5\n", "6", want, changed));
    ASSERT_NO_FATAL_FAILURE(run_with(">6"));
    EXPECT_TRUE(editor_.exited_with(0)) << editor_.how_it_ended() << "\n" << editor_.err();
    std::vector<Commit> c = commits_in(log_);
    ASSERT_EQ(c.size(), 3u) << log_;
    EXPECT_EQ(c[0].damage, whole(1920, 1440));
    for (int i = 1; i < 3; i++) {
        EXPECT_EQ(c[i].w, 2000);
        EXPECT_EQ(c[i].h, 1600);
        EXPECT_EQ(c[i].buffer, i) << "new buffers for the new size, numbered as first attached";
    }
    EXPECT_EQ(c[1].damage, whole(2000, 1600));
    EXPECT_EQ(c[2].damage, damage_for(changed, 2000, 1600));
    EXPECT_EQ(log_.find("held buffer"), std::string::npos) << log_;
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

// An output's scale, and a window the compositor configures, perhaps smaller than the screen.
struct Layout {
    const char *name;
    int out_w, out_h, scale;
    int conf_w, conf_h; /* 0: the size the window chooses */
    int buf_w, buf_h;   /* the buffers' size this must give */
};
void PrintTo(const Layout &l, std::ostream *os) {
    *os << l.name;
}

class WaylandLayout : public ::testing::TestWithParam<Layout> {};

// The window's buffers at each output scale, and configured smaller than the screen: every
// pixel of the committed buffer is the scripted host's screen at the scale that fits, each
// screen pixel a k x k block, centred, black around or clipped to the buffer; the first
// commit at that size is damaged whole, a key's commit with exactly its rectangles placed
// and clipped the same way.
TEST_P(WaylandLayout, EveryPixelAndTheDamageAtTheBuffersScale) {
    const Layout &l = GetParam();
    Pixels start, after;
    std::vector<ScreenRect> none, changed;
    ASSERT_NO_FATAL_FAILURE(expected("5 5\n", "", start, none));
    ASSERT_NO_FATAL_FAILURE(expected("5 5\n", "6", after, changed));
    TinySession t;
    std::string why;
    ASSERT_TRUE(t.start(l.out_w, l.out_h, l.scale, "5 5\n", {"policy order"}, why)) << why;
    Commit first = t.commit(1, START_MS);
    ASSERT_GT(first.n, 0) << t.log();
    long long n = 1;
    if (l.conf_w) {
        t.say("configure " + std::to_string(l.conf_w) + " " + std::to_string(l.conf_h));
        first = t.commit(++n);
    }
    EXPECT_EQ(first.w, l.buf_w) << t.log();
    EXPECT_EQ(first.h, l.buf_h);
    EXPECT_EQ(first.scale, l.scale);
    EXPECT_EQ(first.damage, whole(l.buf_w, l.buf_h));
    EXPECT_EQ(t.wait_shown(start), "");
    t.say("type 6");
    Commit key = t.commit(++n);
    EXPECT_EQ(key.w, l.buf_w) << t.log();
    EXPECT_EQ(key.h, l.buf_h);
    EXPECT_EQ(key.damage, damage_for(changed, l.buf_w, l.buf_h));
    EXPECT_EQ(t.wait_shown(after), "");
    t.close_ends_it();
}

const Layout layouts[] = {
    {"Scale1", 1000, 800, 1, 0, 0, 640, 480},
    {"Scale2", 2560, 1920, 2, 0, 0, 1920, 1440},      /* the screen at 3 */
    {"Scale3", 3840, 2880, 3, 0, 0, 3201, 2400},      /* at 5, one column over */
    {"SmallerAt1", 1000, 800, 1, 300, 200, 300, 200}, /* its middle, clipped all round */
    {"SmallerAt2", 2560, 1920, 2, 200, 150, 400, 300},
    {"SmallerAt3", 3840, 2880, 3, 250, 150, 750, 450}, /* at 1: clipped above and below */
};
INSTANTIATE_TEST_SUITE_P(Outputs, WaylandLayout, ::testing::ValuesIn(layouts),
                         [](const auto &p) { return std::string(p.param.name); });

// Two outputs of scales 1 and 2: the buffers follow the largest scale of the outputs the
// window is on (the first output's when on none), drawn whole at each change and showing
// the screen at the scale that fits.
TEST(WaylandOutputs, TheBuffersFollowTheLargestScaleOfTheOutputsEntered) {
    Pixels start;
    std::vector<ScreenRect> none;
    ASSERT_NO_FATAL_FAILURE(expected("5 5\n", "", start, none));
    TinySession t;
    std::string why;
    ASSERT_TRUE(t.start(1000, 800, 1, "5 5\n", {"policy order", "output 2560 1920 2"}, why)) << why;
    struct Step {
        const char *command;
        int w, h, scale;
    };
    const Step steps[] = {{"", 640, 480, 1},        {"enter 1", 1280, 960, 2},
                          {"enter 0", 0, 0, 0}, /* still 2: no new buffers */
                          {"leave 1", 640, 480, 1}, {"enter 1", 1280, 960, 2},
                          {"leave 0", 0, 0, 0}};
    long long n = 0;
    for (const Step &s : steps) {
        if (*s.command) t.say(s.command);
        if (!s.w) {
            sleep_ms(300);
            EXPECT_EQ(t.commits(), n) << s.command << ": the scale did not change\n" << t.log();
            continue;
        }
        Commit c = t.commit(++n);
        EXPECT_EQ(c.w, s.w) << s.command << "\n" << t.log();
        EXPECT_EQ(c.h, s.h) << s.command;
        EXPECT_EQ(c.scale, s.scale) << s.command;
        EXPECT_EQ(c.damage, whole(s.w, s.h)) << s.command;
        EXPECT_EQ(t.wait_shown(start), "") << s.command;
    }
    t.close_ends_it();
}

// Buffers released in another order than committed, or one held for good: the window writes
// only a buffer it has back (the compositor compares a held buffer at each commit and at its
// release with what it held when committed), damages what changed since the commit before,
// and ends showing the scripted host's screen.
TEST(WaylandBuffers, ReleasedOutOfOrderOnlyABufferGivenBackIsWritten) {
    Pixels one, two, three;
    std::vector<ScreenRect> c1, c2, c3;
    ASSERT_NO_FATAL_FAILURE(expected("5 5\n", "6", one, c1));
    ASSERT_NO_FATAL_FAILURE(expected("5 5\n", "63", two, c2));
    ASSERT_NO_FATAL_FAILURE(expected("5 5\n", "632", three, c3));
    TinySession t;
    std::string why;
    ASSERT_TRUE(t.start(1000, 800, 1, "5 5\n", {"policy hold"}, why)) << why;
    ASSERT_EQ(t.commit(1, START_MS).buffer, 0) << t.log();
    t.say("type 6");
    Commit c = t.commit(2);
    EXPECT_EQ(c.buffer, 1);
    EXPECT_EQ(c.damage, damage_for(c1, 640, 480));
    t.say("type 3");
    sleep_ms(500);
    EXPECT_EQ(t.commits(), 2) << "both buffers held: nothing committed\n" << t.log();
    t.say("release 1"); /* the newer first */
    c = t.commit(3);
    EXPECT_EQ(c.buffer, 1) << t.log();
    EXPECT_EQ(c.damage, damage_for(c2, 640, 480));
    EXPECT_EQ(t.wait_shown(two), "");
    t.say("type 2");
    sleep_ms(500);
    EXPECT_EQ(t.commits(), 3) << t.log();
    t.say("release 0");
    c = t.commit(4);
    EXPECT_EQ(c.buffer, 0) << t.log();
    EXPECT_EQ(c.damage, damage_for(c3, 640, 480));
    EXPECT_EQ(t.wait_shown(three), "") << "buffer 0 brought up to date from the first screen";
    t.say("release 1");
    t.close_ends_it();
}

// Many changes while both buffers are held, more rectangles than the window keeps apart:
// once a buffer is back, it is brought up to date whole and the commit's damage covers
// every rectangle changed since the commit before (merged, perhaps, but none left out).
TEST(WaylandBuffers, ManyChangesWhileBothAreHeldAreAllDamagedAndDrawn) {
    const std::string keys = "3 3 3 3 3 3 3 3 3 3 9 9 9 9 9 9 9 9 9 9 ";
    TinySession t;
    std::string why;
    ASSERT_TRUE(t.start(1000, 800, 1, "16 16\n", {"policy hold"}, why)) << why;
    ASSERT_EQ(t.commit(1, START_MS).buffer, 0) << t.log();
    t.say("type 6");
    ASSERT_EQ(t.commit(2).buffer, 1) << t.log();
    std::vector<ScreenRect> all;
    Pixels want;
    for (size_t i = 0; i < keys.size(); i++) {
        std::vector<ScreenRect> changed;
        ASSERT_NO_FATAL_FAILURE(expected("16 16\n", "6" + keys.substr(0, i + 1), want, changed));
        all.insert(all.end(), changed.begin(), changed.end());
        t.say("type " + keys.substr(i, 1));
    }
    ASSERT_GT(all.size(), 32u) << "not more rectangles than the window keeps apart";
    sleep_ms(300);
    EXPECT_EQ(t.commits(), 2) << t.log();
    t.say("release 0");
    Commit c = t.commit(3);
    EXPECT_EQ(c.buffer, 0) << t.log();
    std::vector<std::array<int, 4>> damaged;
    std::istringstream d(c.damage);
    for (std::string r; d >> r;) {
        std::array<int, 4> a{};
        ASSERT_EQ(std::sscanf(r.c_str(), "%d,%d,%d,%d", &a[0], &a[1], &a[2], &a[3]), 4) << r;
        damaged.push_back(a);
    }
    for (const ScreenRect &r : all)
        for (int y = r.t; y <= r.b; y++)
            for (int x = r.l; x <= r.r; x++) {
                bool in = false;
                for (const auto &a : damaged)
                    in = in || (x >= a[0] && x < a[0] + a[2] && y >= a[1] && y < a[1] + a[3]);
                ASSERT_TRUE(in) << "(" << x << ", " << y
                                << ") changed but not damaged:" << c.damage;
            }
    EXPECT_EQ(t.wait_shown(want), "");
    t.say("release 1");
    t.close_ends_it();
}

// One buffer kept by the compositor for good, the other released as soon as it is committed
// (as a compositor that copies it does): every
// change goes through the one buffer, the kept one never written.
TEST(WaylandBuffers, ABufferHeldForGoodIsNeverWritten) {
    const std::string keys = "6323c6 3";
    TinySession t;
    std::string why;
    ASSERT_TRUE(t.start(1000, 800, 1, "5 5\n", {"policy copy", "keep 0"}, why)) << why;
    ASSERT_EQ(t.commit(1, START_MS).buffer, 0) << t.log();
    for (size_t i = 0; i < keys.size(); i++) {
        Pixels want;
        std::vector<ScreenRect> changed;
        ASSERT_NO_FATAL_FAILURE(expected("5 5\n", keys.substr(0, i + 1), want, changed));
        t.say("type " + keys.substr(i, 1));
        Commit c = t.commit(static_cast<long long>(i) + 2);
        EXPECT_EQ(c.buffer, 1) << t.log();
        EXPECT_EQ(c.damage, damage_for(changed, 640, 480)) << "key " << i;
        EXPECT_EQ(t.wait_shown(want), "") << "after " << keys.substr(0, i + 1);
    }
    t.say("release 0");
    EXPECT_TRUE(t.wait_log("released 0\n"));
    t.close_ends_it();
}

// Key repeat as the compositor's repeat_info says: a key held (or the focus lost while it is
// held) at a moment between two repeats gives exactly the repeats due by then, and none after.
struct Repeat {
    const char *name;
    int rate, delay; /* repeat_info */
    const char *end; /* what ends the hold */
    int at;          /* ms after the press */
    int repeats;     /* the repeats due by then */
    int stop, cont;  /* the window stopped from, to (ms after the press), if stop */
};
void PrintTo(const Repeat &r, std::ostream *os) {
    *os << r.name;
}
class WaylandRepeat : public ::testing::TestWithParam<Repeat> {};

TEST_P(WaylandRepeat, AHeldKeyRepeatsAsTheCompositorSays) {
    const Repeat &r = GetParam();
    Pixels start, want;
    std::vector<ScreenRect> none, changed;
    ASSERT_NO_FATAL_FAILURE(expected("40 40\n", "", start, none));
    ASSERT_NO_FATAL_FAILURE(
        expected("40 40\n", std::string(size_t(1 + r.repeats), '6'), want, changed));
    TinySession t;
    std::string why;
    ASSERT_TRUE(t.start(1000, 800, 1, "40 40\n", {"policy order"}, why)) << why;
    ASSERT_GT(t.commit(1, START_MS).n, 0) << t.log();
    ASSERT_EQ(t.wait_shown(start), "");
    t.say("repeat " + std::to_string(r.rate) + " " + std::to_string(r.delay));
    t.say("press 6");
    t.say("after " + std::to_string(r.at) + " " + r.end);
    if (r.stop) {
        sleep_ms(r.stop);
        kill(t.editor_.pid(), SIGSTOP);
        sleep_ms(r.cont - r.stop);
        kill(t.editor_.pid(), SIGCONT);
    }
    sleep_ms(r.at - r.cont + 800); /* long past another repeat, had one been due */
    EXPECT_EQ(t.wait_shown(want), "") << "not 1 + " << r.repeats << " moves";
    t.say("focus in");
    t.close_ends_it();
}

const Repeat repeats[] = {
    {"LetGo", 5, 300, "lift 6", 800, 3, 0, 0},        /* at 300, 500, 700 */
    {"FocusLost", 5, 300, "focus out", 800, 3, 0, 0}, /* the same, the key never let go */
    {"ShortDelay", 4, 100, "lift 6", 725, 3, 0, 0},   /* at 100, 350, 600 */
    {"FocusLostEarly", 4, 100, "focus out", 225, 1, 0, 0},
    {"NoRepeat", 0, 300, "lift 6", 1000, 0, 0, 0},
    /* the three due at 300, 500 and 700 taken at once when it goes on, then the one at 900 */
    {"StoppedMeanwhile", 5, 300, "lift 6", 1000, 4, 150, 850},
};
INSTANTIATE_TEST_SUITE_P(Rates, WaylandRepeat, ::testing::ValuesIn(repeats),
                         [](const auto &p) { return std::string(p.param.name); });

// A flood of keys sent as fast as the socket takes them, pings among them, while the window
// is stopped for a while (so the socket fills, and the compositor waits until it has room,
// as it would drop a client whose socket is full) and the compositor reads nothing from it
// (its answers wait in the other direction): every key is taken, in order, and the window
// ends showing the scripted host's screen.
TEST(WaylandFlood, EveryKeyInOrderWhenTheSocketFills) {
    const std::string burst = mixed_keys(200);
    const int times = 20;
    std::string all;
    for (int i = 0; i < times; i++) all += burst;
    Pixels want;
    std::vector<ScreenRect> changed;
    ASSERT_NO_FATAL_FAILURE(expected("16 16\n", all, want, changed));
    TinySession t;
    std::string why;
    ASSERT_TRUE(t.start(1000, 800, 1, "16 16\n", {"policy order"}, why)) << why;
    ASSERT_GT(t.commit(1, START_MS).n, 0) << t.log();
    t.say("deaf 3000");
    kill(t.editor_.pid(), SIGSTOP);
    t.say("flood " + std::to_string(times) + " " + burst);
    sleep_ms(500);
    kill(t.editor_.pid(), SIGCONT);
    ASSERT_TRUE(t.wait_log("flooded, the socket full ", FLOOD_MS)) << t.log();
    long full = std::atol(t.log().c_str() + t.log().find("flooded, the socket full ") + 25);
    EXPECT_GT(full, 0) << "the socket never filled";
    EXPECT_EQ(t.wait_shown(want, FLOOD_MS), "")
        << "after " << all.size() << " keys: " << t.editor_.how_it_ended() << " "
        << t.editor_.err();
    t.close_ends_it();
}

} // namespace
