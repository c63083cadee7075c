// The mouse in the real windows: clicks, a right click, a fast drag across the grid, a swatch
// and the preview clicked, with keys between, through xdotool into the X11 window (at scales
// 1 and 2) and into weston's X window for the Wayland window and SDL's Wayland driver; each
// window ends on the scripted host's screen for the same events, and FILE on its bytes.
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <iterator>
#include <string>
#include <vector>

#include "flood.h"
#include "harness.h"

#include <X11/Xlib.h>

namespace {

constexpr int START_MS = 20000; /* for the window to show, sanitizers included */
constexpr int SHOW_MS = 20000;  /* for the events' effect to show */
constexpr int EXIT_MS = 10000;

std::vector<uint8_t> bytes_of(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)),
                                std::istreambuf_iterator<char>());
}

// The same user actions as xdotool commands into a window and as the scripted host's events:
// a screen pixel is reached at window pixel (ox + k x + k / 2, oy + k y + k / 2).
class Gestures {
  public:
    Gestures(const std::string &window, int k, int ox, int oy)
        : window_(window), k_(k), ox_(ox), oy_(oy) {}
    void key(const std::string &keysym, std::vector<int> reads) {
        xdotool_.insert(xdotool_.end(), {"key", keysym});
        for (int r : reads) script_ += "k" + std::to_string(r) + " ";
    }
    void press(int button, int x, int y) { pointer("mousedown", 1, button, x, y); }
    void move(int button, int x, int y) { pointer("", 2, button, x, y); }
    void release(int button, int x, int y) { pointer("mouseup", 3, button, x, y); }
    void click(int button, int x, int y) { press(button, x, y), release(button, x, y); }
    const std::vector<std::string> &xdotool() const { return xdotool_; }
    const std::string &script() const { return script_; }

  private:
    void pointer(const char *what, int kind, int button, int x, int y) {
        if (kind != 3) /* a release where the press or the last move left the pointer */
            xdotool_.insert(xdotool_.end(), {"mousemove", "--window", window_,
                                             std::to_string(ox_ + k_ * x + k_ / 2),
                                             std::to_string(oy_ + k_ * y + k_ / 2)});
        if (*what) xdotool_.insert(xdotool_.end(), {what, std::to_string(button)});
        script_ += "p" + std::to_string(kind) + "," + std::to_string(button) + "," +
                   std::to_string(x) + "," + std::to_string(y) + " ";
    }
    std::string window_;
    int k_, ox_, oy_;
    std::vector<std::string> xdotool_;
    std::string script_;
};

int cx(int x) {
    return 132 + 4 * x;
}
int cy(int y) {
    return 2 + 4 * y;
}

// Colour 1 chosen; a click, a right click, a fast drag across the grid, a swatch, the
// preview, the title box (nothing), an arrow in the picker and one outside it.
void gestures(Gestures &g) {
    g.key("c", {'c'}), g.key("2", {'2'}), g.key("space", {' '});
    g.click(1, cx(4), cy(3));
    g.click(3, cx(5), cy(3));
    g.press(1, cx(0), cy(5));
    g.move(1, cx(9), cy(7)); /* at once: the cells between are joined */
    g.release(1, cx(9), cy(7));
    g.click(1, 8 * 5 + 4, 201 + 11 * 3 + 5); /* swatch 83 */
    g.click(1, 534 + 8, 2 + 1);              /* the preview's pixel (8, 1) */
    g.click(1, 60, 100);
    g.key("c", {'c'}), g.key("Right", {0, 77}), g.key("space", {' '});
    g.key("Up", {0, 72}), g.key("space", {' '});
}

// What the scripted host shows, and leaves in FILE, for the same events; with no FILE, for a
// run with no arguments and a glyph of the same size.
void scripted(const Gestures &g, const std::string &file, Pixels &want) {
    Child c;
    std::vector<std::string> argv = {TG_SCRIPT_SCREEN, "--events"};
    if (!file.empty()) argv.insert(argv.end(), {"-s", "10x8", file});
    ASSERT_TRUE(c.start(argv, clean_env(), SIGKILL)) << c.error();
    c.write((file.empty() ? "10 8\n" : "\n") + g.script());
    c.close_stdin();
    ASSERT_TRUE(c.wait(60000) && c.exited_with(0)) << c.how_it_ended() << " " << c.err();
    std::string header = "P6\n640 480\n255\n";
    ASSERT_EQ(c.out().size(), header.size() + 640 * 480 * 3);
    want.w = 640, want.h = 480;
    want.rgb.resize(640 * 480);
    const char *px = c.out().data() + header.size();
    for (size_t i = 0; i < want.rgb.size(); i++)
        want.rgb[i] = {uint8_t(px[3 * i]), uint8_t(px[3 * i + 1]), uint8_t(px[3 * i + 2])};
}

// Two folders, one for the real run and one for the scripted host's.
class Pointer : public ::testing::Test {
  protected:
    void SetUp() override {
        for (std::string *d : {&real_, &script_}) {
            char t[] = "/tmp/tg_pointer_XXXXXX";
            ASSERT_TRUE(mkdtemp(t));
            *d = t;
        }
    }
    void TearDown() override {
        editor_.kill_now();
        x_.stop();
        for (const std::string &d : {real_, script_}) run({"rm", "-rf", d}, clean_env(), 5000);
    }
    // Starts the program on FILE in env, its screen shown in the X window that find gives.
    void launch(const Env &env, const Env &xenv, const std::function<std::string()> &find) {
        ASSERT_TRUE(editor_.start({TG_EDITOR, "-s", "10x8", real_ + "/g.png"}, env, SIGKILL))
            << editor_.error();
        win_ = find();
        ASSERT_FALSE(win_.empty()) << why_;
        ASSERT_TRUE(focus_window(xenv, win_, why_)) << why_;
    }
    // Waits until the window shows want at scale k from (ox, oy), in the screen's part (a
    // compositor draws SDL's cursor where the pointer rests, in the letterbox); "" or what
    // is wrong.
    std::string wait_for(const std::string &x_display, const Pixels &want, int k, int ox, int oy,
                         int ms) {
        Display *d = XOpenDisplay(x_display.c_str());
        if (!d) return "cannot open " + x_display;
        Window w = Window(std::strtoul(win_.c_str(), nullptr, 0));
        long end = now_ms() + ms;
        std::string wrong;
        do {
            Pixels now, part;
            if (grab(d, w, now) && now.w >= ox + 640 * k && now.h >= oy + 480 * k) {
                part.w = 640 * k, part.h = 480 * k;
                for (int y = 0; y < part.h; y++)
                    for (int x = 0; x < part.w; x++) part.rgb.push_back(now.at(ox + x, oy + y));
                wrong = differences(part, want, k, 0, 0);
            } else {
                wrong = "cannot grab the window's screen";
            }
            if (wrong.empty() || editor_.wait(0)) break;
            sleep_ms(20);
        } while (now_ms() < end);
        XCloseDisplay(d);
        return wrong;
    }
    // Once the window shows the first screen, sends the gestures, waits for the window to
    // show the scripted host's screen at scale k from (ox, oy), then q: FILE holds the
    // scripted host's bytes.
    void drive(const std::string &x_display, const Env &xenv, int k, int ox, int oy) {
        Gestures none(win_, k, ox, oy), g(win_, k, ox, oy);
        gestures(g);
        Pixels first, want;
        /* FILE of the same name, for the same screen, in a folder of its own */
        ASSERT_TRUE(run({"mkdir", script_ + "/first"}, clean_env(), 5000).ok());
        ASSERT_NO_FATAL_FAILURE(scripted(none, script_ + "/first/g.png", first));
        ASSERT_NO_FATAL_FAILURE(scripted(g, script_ + "/g.png", want));
        std::vector<std::string> aside = {"xdotool",
                                          "mousemove",
                                          "--window",
                                          win_,
                                          std::to_string(ox + 640 * k + 8),
                                          std::to_string(oy + 480 * k + 8)};
        ASSERT_TRUE(run(aside, xenv, 10000).ok());
        ASSERT_EQ(wait_for(x_display, first, k, ox, oy, START_MS), "")
            << "the first screen; the program: " << editor_.how_it_ended();
        std::vector<std::string> argv = {"xdotool"};
        argv.insert(argv.end(), g.xdotool().begin(), g.xdotool().end());
        argv.insert(argv.end(), aside.begin() + 1, aside.end()); /* the pointer aside again */
        Ran r = run(argv, xenv, 30000);
        ASSERT_TRUE(r.ok()) << "xdotool: " << r.err;
        ASSERT_EQ(wait_for(x_display, want, k, ox, oy, SHOW_MS), "")
            << "the program: " << editor_.how_it_ended();
        ASSERT_TRUE(run({"xdotool", "key", "q"}, xenv, 10000).ok());
        ASSERT_TRUE(editor_.wait(EXIT_MS)) << "q did not end the program";
        EXPECT_TRUE(editor_.exited_with(0)) << editor_.how_it_ended() << "\n" << editor_.err();
        EXPECT_EQ(editor_.err(), "");
        std::vector<uint8_t> saved = bytes_of(real_ + "/g.png");
        EXPECT_FALSE(saved.empty());
        EXPECT_EQ(saved, bytes_of(script_ + "/g.png"));
    }
    std::string real_, script_, win_, why_;
    Xvfb x_;
    Child editor_;
};

struct Scale {
    const char *name, *screen;
    int k;
};

class PointerX11 : public Pointer, public ::testing::WithParamInterface<Scale> {};

TEST_P(PointerX11, TheWindowPaintsAsTheScriptedHost) {
    if (!x_.start(GetParam().screen)) E2E_CANNOT_RUN("no X server: " + x_.why());
    Env env = x_.env();
    ASSERT_NO_FATAL_FAILURE(
        launch(env, env, [&] { return find_window(env, editor_, START_MS, why_); }));
    ASSERT_NO_FATAL_FAILURE(drive(x_.display(), env, GetParam().k, 0, 0));
}

INSTANTIATE_TEST_SUITE_P(Scales, PointerX11,
                         ::testing::Values(Scale{"scale1", "1024x768x24", 1},
                                           Scale{"scale2", "1400x1100x24", 2}),
                         [](const auto &p) { return std::string(p.param.name); });

// The window asks for the pointer's buttons and moves only in a run with a command line.
TEST_F(Pointer, OnlyARunWithACommandLineAsksForThePointer) {
    if (!x_.start("1024x768x24")) E2E_CANNOT_RUN("no X server: " + x_.why());
    Env env = x_.env();
    Display *d = XOpenDisplay(x_.display().c_str());
    ASSERT_TRUE(d);
    const long buttons = ButtonPressMask | ButtonReleaseMask | ButtonMotionMask;
    for (bool file : {false, true}) {
        std::vector<std::string> argv = {TG_EDITOR};
        if (file) argv.push_back(real_ + "/g.png");
        ASSERT_TRUE(editor_.start(argv, env, SIGKILL)) << editor_.error();
        ASSERT_TRUE(editor_.write("5 5\n"));
        win_ = find_window(env, editor_, START_MS, why_);
        ASSERT_FALSE(win_.empty()) << why_;
        XWindowAttributes a;
        ASSERT_TRUE(XGetWindowAttributes(d, Window(std::strtoul(win_.c_str(), nullptr, 0)), &a));
        EXPECT_EQ(a.all_event_masks & buttons, file ? buttons : 0) << (file ? "FILE" : "none");
        EXPECT_EQ(a.all_event_masks & PointerMotionMask, 0) << "moves with no button held";
        editor_.kill_now();
    }
    XCloseDisplay(d);
}

struct WaylandRoom {
    const char *name, *env;
};

class PointerWayland : public Pointer, public ::testing::WithParamInterface<WaylandRoom> {
  protected:
    static constexpr int OUT_W = 800, OUT_H = 600; /* the screen at scale 1, centred */
    Weston weston_;
};

TEST_P(PointerWayland, TheWindowPaintsAsTheScriptedHost) {
    if (!weston_.start(OUT_W, OUT_H)) E2E_CANNOT_RUN("no Wayland compositor: " + weston_.why());
    Env env = weston_.env();
    if (*GetParam().env) env = with(env, GetParam().env);
    ASSERT_NO_FATAL_FAILURE(launch(env, weston_.xenv(), [&] {
        /* weston's window, where the program's shows */
        if (editor_.wait(0)) why_ = "the program ended at once: " + editor_.err();
        return editor_.running() ? weston_.window() : std::string();
    }));
    ASSERT_NO_FATAL_FAILURE(
        drive(weston_.x_display(), weston_.xenv(), 1, (OUT_W - 640) / 2, (OUT_H - 480) / 2));
}

// Over our own Wayland window the pointer shows our arrow (a compositor shows none over a
// surface that sets none), in a run with a command line only: seen in the letterbox.
TEST_F(Pointer, TheOwnWaylandWindowShowsAnArrowOnlyWithACommandLine) {
    constexpr int OUT_W = 800, OUT_H = 600, AT_X = 30, AT_Y = 20;
    for (bool file : {false, true}) {
        Weston weston;
        if (!weston.start(OUT_W, OUT_H)) E2E_CANNOT_RUN("no Wayland compositor: " + weston.why());
        std::vector<std::string> argv = {TG_EDITOR, "-s", "10x8", real_ + "/g.png"};
        if (!file) argv.resize(1);
        ASSERT_TRUE(editor_.start(argv, weston.env(), SIGKILL)) << editor_.error();
        if (!file) {
            ASSERT_TRUE(editor_.write("10 8\n"));
        }
        win_ = weston.window();
        /* the first screen up, then the pointer into the letterbox's top left */
        Pixels first;
        Gestures none(win_, 1, 0, 0);
        ASSERT_NO_FATAL_FAILURE(scripted(none, file ? script_ + "/g.png" : "", first));
        run({"rm", "-f", script_ + "/g.png"}, clean_env(), 5000);
        ASSERT_EQ(
            wait_for(weston.x_display(), first, 1, (OUT_W - 640) / 2, (OUT_H - 480) / 2, START_MS),
            "")
            << "the first screen; the program: " << editor_.how_it_ended();
        Display *d = XOpenDisplay(weston.x_display().c_str());
        ASSERT_TRUE(d);
        Window w = Window(std::strtoul(win_.c_str(), nullptr, 0));
        ASSERT_TRUE(run({"xdotool", "mousemove", "--window", win_, std::to_string(AT_X),
                         std::to_string(AT_Y)},
                        weston.xenv(), 10000)
                        .ok());
        /* the arrow's white column below its tip, and black beside it */
        auto arrow_shown = [&](Pixels &now) {
            if (!grab(d, w, now)) return false;
            for (int y = 2; y <= 10; y++)
                if (!(now.at(AT_X + 1, AT_Y + y) == Rgb{255, 255, 255})) return false;
            return now.at(AT_X, AT_Y + 5) == Rgb{0, 0, 0} &&
                   now.at(AT_X + 11, AT_Y + 2) == Rgb{0, 0, 0};
        };
        Pixels now;
        bool shown = false;
        for (long end = now_ms() + (file ? START_MS : 1000); !shown && now_ms() < end; sleep_ms(50))
            shown = arrow_shown(now);
        XCloseDisplay(d);
        EXPECT_EQ(shown, file) << (file ? "no arrow with a FILE" : "an arrow without a FILE");
        if (!file) { /* no pointer at all: the letterbox there stays black */
            for (int y = 0; y < 19; y++)
                for (int x = 0; x < 12; x++)
                    ASSERT_EQ(str(now.at(AT_X + x, AT_Y + y)), str(Rgb{0, 0, 0})) << x << "," << y;
        }
        editor_.kill_now();
        weston.stop();
    }
}

INSTANTIATE_TEST_SUITE_P(Rooms, PointerWayland,
                         ::testing::Values(WaylandRoom{"own", ""},
                                           WaylandRoom{"sdl", "SDL_VIDEODRIVER=wayland"}),
                         [](const auto &p) { return std::string(p.param.name); });

} // namespace
