// The X11 window under load and trouble: key floods through XTEST compared with the scripted
// host, stop signals during a flood and while the X server is stopped, the server going away,
// window manager pings, resizing, and a start with standard output closed.
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <memory>
#include <poll.h>
#include <string>
#include <sys/shm.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "../file/png_fixture.h"
#include "flood.h"
#include "harness.h"
#include "icon_golden.h"

// Xlib last: its macros (None, Bool, Status) would clash with the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace {

const std::string PROMPTS = "Font Size X(1 - 100) = Font Size Y(1 - 100) = ";

constexpr int START_MS = 20000;   /* for the window to show, sanitizers included */
constexpr int EXIT_MS = 10000;    /* for the program to end */
constexpr int SIGNAL_MS = 2000;   /* for a stop signal to end it, however busy or stuck */
constexpr int FLOOD_MS = 120000;  /* for a flood to be drained, sanitizers included */
constexpr int IDLE_MS = 3000;     /* for an idle program to show what it should */
constexpr int BIG_FLOOD = 200000; /* keys in the flood a signal comes in */

constexpr uint8_t level8(int v) {
    return uint8_t(v << 2 | v >> 4);
}
const Rgb BLACK = {0, 0, 0}, WHITE = {255, 255, 255};
const Rgb MARK = {level8(31), level8(31), level8(63)};

// Errors on the test's own connections fail the test rather than end it.
int x_error(Display *d, XErrorEvent *e) {
    char text[160] = "";
    XGetErrorText(d, e->error_code, text, sizeof text);
    ADD_FAILURE() << "X error on the test's connection: " << text << " (request "
                  << int(e->request_code) << ")";
    return 0;
}

// A connection of the test's own to the X server, for what the X tools cannot do.
class Conn {
  public:
    explicit Conn(const std::string &display) : d_(XOpenDisplay(display.c_str())) {
        XSetErrorHandler(x_error);
    }
    ~Conn() {
        if (d_) XCloseDisplay(d_);
    }
    Conn(const Conn &) = delete;
    Conn &operator=(const Conn &) = delete;
    Display *get() const { return d_; }
    Atom atom(const char *name) const { return XInternAtom(d_, name, False); }

  private:
    Display *d_;
};

std::vector<uint8_t> read_file_bytes(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)),
                                std::istreambuf_iterator<char>());
}

long vm_hwm_kb(pid_t pid) {
    FILE *f = std::fopen(("/proc/" + std::to_string(pid) + "/status").c_str(), "r");
    if (!f) return -1;
    char line[256];
    long kb = -1;
    while (std::fgets(line, sizeof line, f))
        if (std::sscanf(line, "VmHWM: %ld kB", &kb) == 1) break;
    std::fclose(f);
    return kb;
}

// CPU time the process has used, in clock ticks.
long cpu_ticks(pid_t pid) {
    FILE *f = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r");
    if (!f) return -1;
    char buf[1024] = "";
    size_t n = std::fread(buf, 1, sizeof buf - 1, f);
    std::fclose(f);
    buf[n] = 0;
    const char *p = std::strrchr(buf, ')'); /* past the command name */
    long utime = 0, stime = 0;
    if (!p || std::sscanf(p + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %ld %ld", &utime,
                          &stime) != 2)
        return -1;
    return utime + stime;
}

// A private X server, the program in it, and a connection of the test's own.
class X11 : public ::testing::Test {
  protected:
    virtual std::string screen() const { return "1024x768x24"; }
    virtual int within() const { return 0; } /* how far a grabbed colour may be off */
    virtual std::vector<std::string> wrapper() const { return {}; }
    virtual std::vector<std::string> options() const { return {}; }

    void SetUp() override {
        if (!x_.start(screen(), wrapper(), options()))
            E2E_CANNOT_RUN("no X server for the X11 tests: " + x_.why());
        env_ = x_.env();
        conn_ = std::make_unique<Conn>(x_.display());
        ASSERT_TRUE(conn_->get()) << "cannot open " << x_.display();
    }
    void TearDown() override {
        if (x_.pid() > 0) kill(x_.pid(), SIGCONT);
        editor_.kill_now();
        conn_.reset();
        x_.stop();
    }

    Display *d() const { return conn_->get(); }
    Window xid() const { return Window(std::strtoul(win_.c_str(), nullptr, 0)); }

    // Starts the program (argv, the editor by default), answers the size prompt, waits for
    // its window and focuses it.
    void launch(const std::string &answer, std::vector<std::string> argv = {TG_EDITOR}) {
        ASSERT_TRUE(editor_.start(argv, env_, SIGKILL)) << editor_.error();
        ASSERT_TRUE(editor_.write(answer));
        std::string why;
        win_ = find_window(env_, editor_, START_MS, why);
        ASSERT_FALSE(win_.empty()) << why;
        ASSERT_TRUE(focus_window(env_, win_, why)) << why;
    }

    // Waits until the window shows the screen at scale k from (ox, oy); "" or what is wrong.
    // Gives up early once the program has sat idle for a while.
    std::string wait_for(const Pixels &screen, int k, int ox, int oy, int ms) {
        long end = now_ms() + ms, ticks = -1, idle_since = now_ms();
        std::string wrong;
        do {
            Pixels now;
            if (!grab(d(), xid(), now)) return "cannot grab the window";
            wrong = differences(now, screen, k, ox, oy, within());
            if (wrong.empty()) return "";
            if (editor_.wait(0)) return "the program ended: " + editor_.how_it_ended();
            long t = cpu_ticks(editor_.pid());
            if (t != ticks) ticks = t, idle_since = now_ms();
            if (now_ms() - idle_since > IDLE_MS) return "idle, but the window shows:\n" + wrong;
            sleep_ms(20);
        } while (now_ms() < end);
        return wrong;
    }

    // Types a flood of keys and waits until the window shows what the scripted host shows
    // for them; reports the time and the program's peak memory. Piled up: the program is
    // stopped while the keys are sent, so all of them wait for it at once.
    void flood_matches_script(const std::string &answer, const std::string &keys,
                              bool piled_up = false) {
        Pixels want;
        std::string why;
        ASSERT_TRUE(scripted_screen(answer, keys, want, why)) << why;
        /* XTEST's first key switches the keyboard, and the server says the keyboard map
           changed: the program reads it again before the flood, as after a user's first key */
        ASSERT_TRUE(xtest_type(x_.display(), "^", why)) << why;
        sleep_ms(100);
        long start = now_ms();
        if (piled_up) kill(editor_.pid(), SIGSTOP);
        bool typed = xtest_type(x_.display(), keys, why);
        long sent = now_ms();
        if (piled_up) kill(editor_.pid(), SIGCONT);
        ASSERT_TRUE(typed) << why;
        std::string wrong = wait_for(want, 1, 0, 0, FLOOD_MS);
        long shown = now_ms();
        ASSERT_EQ(wrong, "") << "after a flood of " << keys.size() << " keys";
        long from = piled_up ? sent : start;
        std::printf("[ flood    ] %zu keys: sent in %ld ms, shown %ld ms after %s (%.0f keys/s), "
                    "VmHWM %ld kB\n",
                    keys.size(), sent - start, shown - from,
                    piled_up ? "the program went on" : "the first",
                    1000.0 * double(keys.size()) / double(std::max(shown - from, 1L)),
                    vm_hwm_kb(editor_.pid()));
    }

    // q ends the run: status 0, nothing on stderr.
    void quit() {
        std::string why;
        ASSERT_TRUE(send_keys(env_, {"q"}, why)) << why;
        ASSERT_TRUE(editor_.wait(EXIT_MS)) << "q did not end the program";
        EXPECT_TRUE(editor_.exited_with(0)) << editor_.how_it_ended() << "\n" << editor_.err();
        EXPECT_EQ(editor_.err(), "");
    }

    // The X server killed under a run: one line, "lost the X display D" then after, status 1.
    void server_gone_ends_the_run(const std::string &after) {
        ASSERT_NO_FATAL_FAILURE(launch("5 5\n"));
        conn_.reset();
        kill(x_.pid(), SIGKILL);
        ASSERT_TRUE(editor_.wait(SIGNAL_MS)) << "the run went on without its X server";
        EXPECT_TRUE(editor_.exited_with(1)) << editor_.how_it_ended();
        const std::string &err = editor_.err();
        EXPECT_EQ(err.rfind("tessaglyph: lost the X display " + x_.display() + after, 0), 0u)
            << err;
        EXPECT_EQ(err.find('\n'), err.size() - 1) << "not one line: " << err;
        EXPECT_EQ(editor_.out(), PROMPTS);
    }

    // The window destroyed by another client: one line and status 1.
    void window_destroyed_ends_the_run() {
        ASSERT_NO_FATAL_FAILURE(launch("5 5\n"));
        XDestroyWindow(d(), xid());
        XSync(d(), False);
        ASSERT_TRUE(editor_.wait(EXIT_MS)) << "the run went on without its window";
        EXPECT_TRUE(editor_.exited_with(1)) << editor_.how_it_ended();
        EXPECT_EQ(editor_.err(), "tessaglyph: another X client destroyed the window\n");
        EXPECT_EQ(editor_.out(), PROMPTS);
    }

    // Sends sig and waits for the run to end; the time it took.
    long stop_with(int sig) {
        long start = now_ms();
        kill(editor_.pid(), sig);
        while (!editor_.wait(1) && now_ms() - start < SIGNAL_MS) {
        }
        return now_ms() - start;
    }

    Xvfb x_;
    Env env_;
    std::unique_ptr<Conn> conn_;
    Child editor_;
    std::string win_;
};

TEST_F(X11, AFloodOfMixedKeysEndsAsTheScriptedHostEnds) {
    ASSERT_NO_FATAL_FAILURE(launch("16 16\n"));
    ASSERT_NO_FATAL_FAILURE(flood_matches_script("16 16\n", mixed_keys(flood_keys())));
    quit();
}

TEST_F(X11, AFloodOfMixedKeysPiledUpEndsAsTheScriptedHostEnds) {
    ASSERT_NO_FATAL_FAILURE(launch("16 16\n"));
    ASSERT_NO_FATAL_FAILURE(flood_matches_script("16 16\n", mixed_keys(flood_keys()), true));
    quit();
}

struct Server {
    const char *name;
    std::vector<std::string> wrapper, options;
};
void PrintTo(const Server &s, std::ostream *os) {
    *os << s.name;
}

// X servers where the program's shared memory is no use: without the extension, and with it
// but in another IPC namespace, as a remote server would be.
class X11NoShm : public X11, public ::testing::WithParamInterface<Server> {
  protected:
    std::vector<std::string> wrapper() const override { return GetParam().wrapper; }
    std::vector<std::string> options() const override { return GetParam().options; }
};

// Whether any of the process's mappings names part: "SYSV" for shared memory, a library.
bool maps(pid_t pid, const char *part) {
    FILE *f = std::fopen(("/proc/" + std::to_string(pid) + "/maps").c_str(), "r");
    if (!f) return false;
    char line[512];
    bool found = false;
    while (!found && std::fgets(line, sizeof line, f)) found = std::strstr(line, part) != nullptr;
    std::fclose(f);
    return found;
}

TEST_P(X11NoShm, AFloodEndsAsTheScriptedHostEndsThroughPlainImages) {
    ASSERT_NO_FATAL_FAILURE(launch("16 16\n"));
    EXPECT_FALSE(maps(editor_.pid(), "SYSV")) << "shared memory kept where it cannot work";
    ASSERT_NO_FATAL_FAILURE(flood_matches_script("16 16\n", mixed_keys(flood_keys())));
    quit();
}

// The X11 window is all the program needs on an X display: SDL, which only the SDL room
// loads, is not in the process at all, as its fifty-odd libraries would slow every launch.
TEST_F(X11, TheWindowRunsWithoutSdlOrWaylandLoaded) {
    ASSERT_NO_FATAL_FAILURE(launch("5 5\n"));
    EXPECT_TRUE(maps(editor_.pid(), "/libX11.so")) << "the maps are not read right";
    EXPECT_FALSE(maps(editor_.pid(), "/libSDL2")) << "libSDL2 mapped in the X11 window's run";
    for (const char *lib : {"/libwayland-client.so", "/libxkbcommon.so"})
        EXPECT_FALSE(maps(editor_.pid(), lib)) << lib << " mapped in the X11 window's run";
    quit();
}

INSTANTIATE_TEST_SUITE_P(Servers, X11NoShm,
                         ::testing::Values(Server{"WithoutMitShm", {}, {"-extension", "MIT-SHM"}},
                                           Server{
                                               "InAnotherIpcNamespace", {"unshare", "--ipc"}, {}}),
                         [](const auto &p) { return std::string(p.param.name); });

// The throughput measure: alternating moves that a present would show, then one that stays.
TEST_F(X11, AFloodOfMovesThenOneMoreShowsTheLastMove) {
    ASSERT_NO_FATAL_FAILURE(launch("16 16\n"));
    std::string keys;
    for (int i = 0; i < flood_keys(); i++) keys += i % 2 ? '4' : '6';
    keys += '3';
    ASSERT_NO_FATAL_FAILURE(flood_matches_script("16 16\n", keys));
    Pixels now;
    ASSERT_TRUE(grab(d(), xid(), now));
    EXPECT_EQ(now.at(135, 5), MARK) << "the cursor mark at cell 1,1";
    quit();
}

class X11Stop : public X11, public ::testing::WithParamInterface<Stop> {};

// A stop signal while a flood is being read ends the run at once, not after the flood:
// whole-glyph clears of a 100x100 glyph, many seconds' work, sent faster than they are done.
TEST_P(X11Stop, DuringAFloodEndsTheRunAtOnce) {
    ASSERT_NO_FATAL_FAILURE(launch("100 100\n"));
    std::string why;
    ASSERT_TRUE(xtest_type(x_.display(), std::string(BIG_FLOOD / 10, 'd'), why)) << why;
    long busy = cpu_ticks(editor_.pid());
    sleep_ms(200);
    busy = cpu_ticks(editor_.pid()) - busy;
    ASSERT_GE(busy, 5) << "the flood was over before the signal: the program used only " << busy
                       << " ticks in 200 ms";
    long ms = stop_with(GetParam().sig);
    std::printf("[ signal   ] ended %ld ms after %s, in a flood of %d keys\n", ms, GetParam().name,
                BIG_FLOOD / 10);
    ASSERT_FALSE(editor_.running()) << GetParam().name << " did not end the run in a flood";
    EXPECT_TRUE(editor_.exited_with(GetParam().status)) << editor_.how_it_ended();
    EXPECT_EQ(editor_.err(), "");
}

// With the X server stopped (it answers nothing), a stop signal still ends the run.
TEST_P(X11Stop, WhileTheServerIsStoppedEndsTheRun) {
    ASSERT_NO_FATAL_FAILURE(launch("5 5\n"));
    ASSERT_EQ(kill(x_.pid(), SIGSTOP), 0);
    sleep_ms(50);
    long ms = stop_with(GetParam().sig);
    kill(x_.pid(), SIGCONT);
    std::printf("[ signal   ] ended %ld ms after %s, the X server stopped\n", ms, GetParam().name);
    ASSERT_FALSE(editor_.running()) << GetParam().name << " did not end the run";
    EXPECT_TRUE(editor_.exited_with(GetParam().status)) << editor_.how_it_ended();
    EXPECT_EQ(editor_.err(), "");
}

// A server that is stopped before the program connects: the signal ends it all the same,
// through the program's own exit with the signal's status (the signal's own action would
// leave the terminal as the run had it).
TEST_P(X11Stop, WhileConnectingToAStoppedServerEndsTheRun) {
    ASSERT_EQ(kill(x_.pid(), SIGSTOP), 0);
    ASSERT_TRUE(editor_.start({TG_EDITOR}, env_, SIGKILL)) << editor_.error();
    ASSERT_TRUE(editor_.write("5 5\n"));
    sleep_ms(300); /* into the connection's wait for the server */
    ASSERT_TRUE(editor_.running()) << editor_.how_it_ended() << " " << editor_.err();
    long ms = stop_with(GetParam().sig);
    kill(x_.pid(), SIGCONT);
    std::printf("[ signal   ] ended %ld ms after %s, connecting to a stopped server\n", ms,
                GetParam().name);
    ASSERT_FALSE(editor_.running()) << GetParam().name << " did not end the run";
    EXPECT_TRUE(editor_.exited_with(GetParam().status)) << editor_.how_it_ended();
    EXPECT_EQ(editor_.err(), "");
}

INSTANTIATE_TEST_SUITE_P(Stops, X11Stop, ::testing::ValuesIn(stops),
                         [](const auto &p) { return std::string(p.param.name); });

// The server going away ends the run at once, with one line saying so and status 1.
TEST_F(X11, TheServerGoingAwayEndsTheRunWithAReason) {
    ASSERT_NO_FATAL_FAILURE(server_gone_ends_the_run(""));
}

// The window destroyed by another client (xdotool windowclose, a window manager's kill of the
// window alone) ends the run with one line and status 1, not an invisible run for ever.
TEST_F(X11, TheWindowDestroyedByAnotherClientEndsTheRunWithAReason) {
    ASSERT_NO_FATAL_FAILURE(window_destroyed_ends_the_run());
}

// A key floods' keyboard map change, with the program stopped: keys piled up on both sides
// of it. Reading the new map takes a round trip, which must not pull the whole backlog
// behind it into memory at once (80 bytes a key, kept by the allocator afterwards).
TEST_F(X11, AKeyboardMapChangeInAPiledUpBacklogCostsLittleMemory) {
    constexpr int HALF = 100000; /* keys on each side of the change */
    /* 10 bytes a key behind the change: a key kept while the map is read takes 4, the whole
       event 36, XCB's queue 80; under the sanitizers their shadow and allocator add about
       28, so there only XCB's queue is told apart */
#if defined(__SANITIZE_ADDRESS__)
    constexpr long MOST_KB = 4096;
#else
    constexpr long MOST_KB = 1024;
#endif
    /* the sanitizers' allocator keeps what is freed for a while, which would count here */
    env_ = with(env_, "ASAN_OPTIONS=quarantine_size_mb=0");
    ASSERT_NO_FATAL_FAILURE(launch("16 16\n"));
    std::string why, keys;
    for (int i = 0; i < 2 * HALF; i++) keys += i % 2 ? '4' : '6';
    Pixels want;
    ASSERT_TRUE(scripted_screen("16 16\n", keys + "Q3", want, why)) << why;
    ASSERT_TRUE(xtest_type(x_.display(), "^", why)) << why; /* the keyboard switch, first */
    sleep_ms(100);
    long before = vm_hwm_kb(editor_.pid());
    kill(editor_.pid(), SIGSTOP);
    bool typed = xtest_type(x_.display(), keys.substr(0, HALF), why);
    /* the map of one key written again as it is: every client hears the map changed */
    KeyCode code = XKeysymToKeycode(d(), XK_F12);
    int per = 0;
    KeySym *syms = XGetKeyboardMapping(d(), code, 1, &per);
    if (syms) XChangeKeyboardMapping(d(), code, per, syms, 1), XFree(syms);
    XSync(d(), False);
    typed = typed && xtest_type(x_.display(), keys.substr(HALF), why);
    /* Shift+q, read as Q (nothing) only with the modifiers it was pressed with kept */
    KeyCode shift = XKeysymToKeycode(d(), XK_Shift_L), q = XKeysymToKeycode(d(), XK_q);
    for (auto [key, down] : {std::pair{shift, True}, {q, True}, {q, False}, {shift, False}})
        XTestFakeKeyEvent(d(), key, down, CurrentTime);
    XSync(d(), False);
    typed = typed && xtest_type(x_.display(), "3", why);
    kill(editor_.pid(), SIGCONT);
    ASSERT_TRUE(typed) << why;
    ASSERT_TRUE(syms) << "no keyboard map for F12";
    ASSERT_EQ(wait_for(want, 1, 0, 0, FLOOD_MS), "") << "after the backlog";
    long grew = vm_hwm_kb(editor_.pid()) - before;
    std::printf("[ backlog  ] %zu keys with a map change inside: peak memory grew %ld kB\n",
                keys.size(), grew);
    EXPECT_LT(grew, MOST_KB) << "kB more at the peak, for " << keys.size() << " keys";
    quit();
}

// The process sleeps in poll: waiting for its X server, or for a key.
bool waits_in_poll(pid_t pid) {
    char wchan[64] = "";
    FILE *f = std::fopen(("/proc/" + std::to_string(pid) + "/wchan").c_str(), "r");
    if (f) std::fgets(wchan, sizeof wchan, f), std::fclose(f);
    return std::strstr(wchan, "poll") != nullptr;
}

// Parts of the window cleared by the server, as when another window moved off them: each one
// drawn again, with its last column and row; several at once, merged before they are drawn.
TEST_F(X11, ExposedPartsAreDrawnAgain) {
    ASSERT_NO_FATAL_FAILURE(launch("7 6\n"));
    Pixels want;
    std::string why;
    ASSERT_TRUE(scripted_screen("7 6\n", "", want, why)) << why;
    ASSERT_EQ(wait_for(want, 1, 0, 0, START_MS), "") << "the editing screen";
    struct Area {
        int x, y, w, h;
    };
    /* with the program stopped, so that it finds them all waiting at once */
    auto clear = [&](const std::vector<Area> &areas) {
        kill(editor_.pid(), SIGSTOP);
        for (const Area &a : areas)
            XClearArea(d(), xid(), a.x, a.y, unsigned(a.w), unsigned(a.h), True);
        XSync(d(), False);
        kill(editor_.pid(), SIGCONT);
    };
    clear({{30, 200, 4, 40}}); /* its last column, 33, is a grid line */
    EXPECT_EQ(wait_for(want, 1, 0, 0, EXIT_MS), "") << "one part, its last column a line";
    clear({{100, 470, 50, 10}}); /* its last row is the screen's */
    EXPECT_EQ(wait_for(want, 1, 0, 0, EXIT_MS), "") << "one part, at the bottom";
    clear({{30, 200, 4, 40}, {540, 100, 60, 40}, {300, 440, 40, 20}, {0, 0, 8, 8}});
    EXPECT_EQ(wait_for(want, 1, 0, 0, EXIT_MS), "") << "four parts at once";
    quit();
}

// An exposure the server made before it took the program's last put, read after the put
// went out: the put covered only what a key changed, so the exposed part is drawn still.
// The test holds the server while the key's put waits behind its clearing.
TEST_F(X11, AnExposureOlderThanAPartialPutIsDrawnAgain) {
    ASSERT_NO_FATAL_FAILURE(launch("7 6\n"));
    Pixels want;
    std::string why;
    ASSERT_TRUE(scripted_screen("7 6\n", "6", want, why)) << why;
    Pixels start;
    ASSERT_TRUE(scripted_screen("7 6\n", "", start, why)) << why;
    ASSERT_EQ(wait_for(start, 1, 0, 0, START_MS), "") << "the editing screen";
    /* XTEST's first key switches the keyboard, which the program reads again in a round
       trip: done before, so that the key below needs none */
    ASSERT_TRUE(xtest_type(x_.display(), "^", why)) << why;
    sleep_ms(100);
    KeyCode six = XKeysymToKeycode(d(), XK_6);
    ASSERT_NE(six, 0);
    XGrabServer(d()); /* the key goes through the same connection: no other is served */
    XTestFakeKeyEvent(d(), six, True, CurrentTime);
    XTestFakeKeyEvent(d(), six, False, CurrentTime);
    XSync(d(), False);
    /* the program reads the key, draws and sends its put, then waits again */
    sleep_ms(50);
    for (long end = now_ms() + EXIT_MS, idle = 0; idle < 3 && now_ms() < end; sleep_ms(10))
        idle = waits_in_poll(editor_.pid()) ? idle + 1 : 0;
    XClearArea(d(), xid(), 540, 100, 60, 40, True); /* help text, which the key leaves alone */
    XUngrabServer(d());
    XSync(d(), False);
    EXPECT_EQ(wait_for(want, 1, 0, 0, EXIT_MS), "");
    quit();
}

// A window manager's ping comes back to the root window, so the window is never called hung;
// also while the colour picker waits for a key.
TEST_F(X11, PingsAreAnsweredToTheRootWindow) {
    ASSERT_NO_FATAL_FAILURE(launch("5 5\n"));
    std::string why;
    ASSERT_TRUE(send_keys(env_, {"c"}, why)) << why;
    Window root = DefaultRootWindow(d());
    XSelectInput(d(), root, SubstructureNotifyMask);
    Atom protocols = conn_->atom("WM_PROTOCOLS"), ping = conn_->atom("_NET_WM_PING");
    for (long stamp : {1234L, 5678L}) {
        XEvent e = {};
        e.xclient.type = ClientMessage;
        e.xclient.window = xid();
        e.xclient.message_type = protocols;
        e.xclient.format = 32;
        e.xclient.data.l[0] = long(ping);
        e.xclient.data.l[1] = stamp;
        e.xclient.data.l[2] = long(xid());
        ASSERT_TRUE(XSendEvent(d(), xid(), False, NoEventMask, &e));
        XFlush(d());
        bool answered = false;
        for (long end = now_ms() + EXIT_MS; !answered && now_ms() < end;) {
            while (!answered && XPending(d())) {
                XEvent r;
                XNextEvent(d(), &r);
                answered = r.type == ClientMessage && r.xclient.window == root &&
                           r.xclient.message_type == protocols &&
                           Atom(r.xclient.data.l[0]) == ping && r.xclient.data.l[1] == stamp &&
                           Window(r.xclient.data.l[2]) == xid();
            }
            pollfd p = {ConnectionNumber(d()), POLLIN, 0};
            if (!answered) poll(&p, 1, 20);
        }
        EXPECT_TRUE(answered) << "no answer to the ping with time " << stamp;
    }
    ASSERT_TRUE(send_keys(env_, {"space"}, why)) << why; /* out of the picker */
    quit();
}

std::string text_property(Display *d, Window w, Atom name, Atom type) {
    Atom got;
    int format;
    unsigned long n, after;
    unsigned char *data = nullptr;
    std::string s;
    if (XGetWindowProperty(d, w, name, 0, 256, False, type, &got, &format, &n, &after, &data) ==
            Success &&
        got == type && format == 8)
        s.assign(reinterpret_cast<char *>(data), n);
    if (data) XFree(data);
    return s;
}

std::vector<long> cardinals(Display *d, Window w, Atom name) {
    Atom got;
    int format;
    unsigned long n, after;
    unsigned char *data = nullptr;
    std::vector<long> v;
    if (XGetWindowProperty(d, w, name, 0, 1 << 20, False, XA_CARDINAL, &got, &format, &n, &after,
                           &data) == Success &&
        got == XA_CARDINAL && format == 32)
        v.assign(reinterpret_cast<long *>(data), reinterpret_cast<long *>(data) + n);
    if (data) XFree(data);
    return v;
}

// What a window manager and a desktop read from the window: names, class, pid, icon,
// protocols, and a minimum size of 640x480.
TEST_F(X11, TheWindowTellsTheDesktopWhatItIs) {
    ASSERT_NO_FATAL_FAILURE(launch("5 5\n"));
    Window w = xid();
    EXPECT_EQ(text_property(d(), w, XA_WM_NAME, XA_STRING), "Tessaglyph");
    EXPECT_EQ(text_property(d(), w, conn_->atom("_NET_WM_NAME"), conn_->atom("UTF8_STRING")),
              "Tessaglyph");
    XClassHint cls;
    ASSERT_TRUE(XGetClassHint(d(), w, &cls));
    EXPECT_STREQ(cls.res_name, "tessaglyph");
    EXPECT_STREQ(cls.res_class, "Tessaglyph");
    XFree(cls.res_name), XFree(cls.res_class);
    EXPECT_EQ(cardinals(d(), w, conn_->atom("_NET_WM_PID")), std::vector<long>{editor_.pid()});
    char host[256] = "";
    gethostname(host, sizeof host - 1);
    EXPECT_EQ(text_property(d(), w, XA_WM_CLIENT_MACHINE, XA_STRING), host);
    std::vector<long> icon = cardinals(d(), w, conn_->atom("_NET_WM_ICON"));
    ASSERT_EQ(icon.size(), size_t(2 + ICON_PIXELS * ICON_PIXELS));
    EXPECT_EQ(icon[0], ICON_PIXELS);
    EXPECT_EQ(icon[1], ICON_PIXELS);
    EXPECT_EQ(icon_unlike_the_picture(std::vector<uint32_t>(icon.begin() + 2, icon.end())), "");
    Atom *protocols = nullptr;
    int n = 0;
    ASSERT_TRUE(XGetWMProtocols(d(), w, &protocols, &n));
    std::vector<Atom> got(protocols, protocols + n);
    XFree(protocols);
    EXPECT_EQ(got,
              (std::vector<Atom>{conn_->atom("WM_DELETE_WINDOW"), conn_->atom("_NET_WM_PING")}));
    XSizeHints size;
    long supplied;
    ASSERT_TRUE(XGetWMNormalHints(d(), w, &size, &supplied));
    EXPECT_TRUE(size.flags & PMinSize);
    EXPECT_EQ(size.min_width, 640);
    EXPECT_EQ(size.min_height, 480);
    EXPECT_FALSE(size.flags & PMaxSize) << "the window is resizable";
    quit();
}

class X11Large : public X11 {
  protected:
    std::string screen() const override { return "1600x1200x24"; }
};

// Resized, the window shows the screen at the largest scale that fits, centred, with black
// bars, and redraws it; the keys typed meanwhile show too.
TEST_F(X11Large, AResizedWindowIsRescaledAndLetterboxed) {
    ASSERT_NO_FATAL_FAILURE(launch("8 8\n"));
    struct Size {
        int w, h, k;
    } sizes[] = {{1400, 1000, 2}, {700, 500, 1}, {1280, 960, 2}, {640, 480, 1}};
    std::string keys;
    for (const Size &s : sizes) {
        XMoveResizeWindow(d(), xid(), 0, 0, unsigned(s.w), unsigned(s.h));
        XFlush(d());
        std::string why;
        keys += "3 ";
        ASSERT_TRUE(send_keys(env_, {"3", "space"}, why)) << why;
        Pixels want;
        ASSERT_TRUE(scripted_screen("8 8\n", keys, want, why)) << why;
        int ox = (s.w - 640 * s.k) / 2, oy = (s.h - 480 * s.k) / 2;
        EXPECT_EQ(wait_for(want, s.k, ox, oy, EXIT_MS), "") << "resized to " << s.w << "x" << s.h;
    }
    quit();
}

// A put the program made for the old size, taken by the server only after a resize, lands
// where the new size has a bar: the bars are painted black again when the image is placed
// anew. The test holds the server while the key's put waits behind it and resizes the window
// meanwhile, from 1280x960 at (0, 0) to 1400x1100, where the image lies at (60, 70).
TEST_F(X11Large, APutMadeForTheOldSizeLeavesNothingInTheBars) {
    ASSERT_NO_FATAL_FAILURE(launch("8 8\n"));
    Pixels want, start;
    std::string why;
    ASSERT_TRUE(scripted_screen("8 8\n", "", start, why)) << why;
    ASSERT_TRUE(scripted_screen("8 8\n", "6", want, why)) << why;
    ASSERT_EQ(wait_for(start, 2, 0, 0, START_MS), "") << "the editing screen at scale 2";
    /* the keyboard switch of XTEST's first key, read again in a round trip: done before */
    ASSERT_TRUE(xtest_type(x_.display(), "^", why)) << why;
    sleep_ms(100);
    KeyCode six = XKeysymToKeycode(d(), XK_6);
    ASSERT_NE(six, 0);
    XGrabServer(d());
    XTestFakeKeyEvent(d(), six, True, CurrentTime); /* the cursor moves in the top rows */
    XTestFakeKeyEvent(d(), six, False, CurrentTime);
    XSync(d(), False);
    auto idle = [&] {
        sleep_ms(50);
        for (long end = now_ms() + EXIT_MS, n = 0; n < 3 && now_ms() < end; sleep_ms(10))
            n = waits_in_poll(editor_.pid()) ? n + 1 : 0;
    };
    idle(); /* the key's put sent, for the image at (0, 0) */
    XMoveResizeWindow(d(), xid(), 0, 0, 1400, 1100);
    XSync(d(), False);
    idle(); /* the image placed again at (60, 70), behind the key's put */
    XUngrabServer(d());
    XSync(d(), False);
    EXPECT_EQ(wait_for(want, 2, 60, 70, EXIT_MS), "");
    quit();
}

// The shared-memory segments the program made, from /proc/sysvipc/shm: id, size and the
// number of processes attached, for those whose creator is pid.
struct Segment {
    int id;
    long size;
    int attached;
};
std::vector<Segment> segments_of(pid_t pid) {
    std::vector<Segment> found;
    FILE *f = std::fopen("/proc/sysvipc/shm", "r");
    if (!f) return found;
    char line[512];
    while (std::fgets(line, sizeof line, f)) {
        long key, size;
        int id, perms, cpid, lpid, attached;
        if (std::sscanf(line, "%ld %d %o %ld %d %d %d", &key, &id, &perms, &size, &cpid, &lpid,
                        &attached) == 7 &&
            cpid == pid)
            found.push_back({id, size, attached});
    }
    std::fclose(f);
    return found;
}

// Stops the program, grows its window to scale 2 and stops the X server, then lets the
// program go on until it has made the new image's shared memory, whose attach the server
// cannot answer; false if it made none.
bool stall_on_a_new_attach(pid_t editor, pid_t server, Display *d, Window w) {
    kill(editor, SIGSTOP);
    XMoveResizeWindow(d, w, 0, 0, 1300, 1000);
    XSync(d, False);
    kill(server, SIGSTOP);
    kill(editor, SIGCONT);
    const long scale2 = 1280L * 960 * 4;
    auto has_new = [&] {
        for (const Segment &s : segments_of(editor))
            if (s.size == scale2) return true;
        return false;
    };
    for (long end = now_ms() + START_MS; !has_new() && now_ms() < end;) sleep_ms(5);
    return has_new();
}

// A stop signal while the X server stalls between the program's new segment and its answer
// to the attach (here, stopped just then): the run ends, and no segment is left behind to
// the next reboot. The window is resized to scale 2 with the program stopped, the server
// stopped once the resize is out, so the program meets the stall in the new image's attach.
TEST_F(X11, AStopSignalWhileTheServerStallsOnTheAttachLeavesNoSegment) {
    ASSERT_NO_FATAL_FAILURE(launch("5 5\n"));
    long end = now_ms() + START_MS;
    while (segments_of(editor_.pid()).empty() && now_ms() < end) sleep_ms(10);
    ASSERT_FALSE(segments_of(editor_.pid()).empty()) << "no shared memory at scale 1";
    bool made = stall_on_a_new_attach(editor_.pid(), x_.pid(), d(), xid());
    /* then in the attach's wait for the server */
    for (end = now_ms() + START_MS; made && !waits_in_poll(editor_.pid()) && now_ms() < end;)
        sleep_ms(5);
    pid_t pid = editor_.pid();

    long ms = made ? stop_with(SIGTERM) : 0;
    kill(x_.pid(), SIGCONT);
    ASSERT_TRUE(made) << "no segment for scale 2";
    ASSERT_FALSE(editor_.running()) << "SIGTERM did not end the run in " << ms << " ms";
    EXPECT_TRUE(editor_.exited_with(143)) << editor_.how_it_ended();
    std::vector<Segment> left;
    for (end = now_ms() + EXIT_MS; now_ms() < end; sleep_ms(20))
        if ((left = segments_of(pid)).empty()) break;
    for (const Segment &s : left) {
        ADD_FAILURE() << "segment " << s.id << " of " << s.size << " bytes left, " << s.attached
                      << " attached";
        shmctl(s.id, IPC_RMID, nullptr); /* not left on the machine by a failing run either */
    }
}

// The scale a window starts at: the largest whose 640x480 multiple fits the usable area (the
// work area a window manager gives, else the screen) less 16 x 48 pixels for the frame, the
// tighter axis deciding; in the X11 window and, on a 16-bit display, SDL's.
struct StartCase {
    const char *name;
    const char *screen;
    std::vector<long> workarea; /* _NET_WORKAREA set on the root before the start, if any */
    int k;
};
void PrintTo(const StartCase &c, std::ostream *os) {
    *os << c.name;
}

class X11StartScale : public X11, public ::testing::WithParamInterface<StartCase> {
  protected:
    std::string screen() const override { return GetParam().screen; }
};

TEST_P(X11StartScale, TheWindowStartsAtTheLargestScaleThatFits) {
    if (!GetParam().workarea.empty()) {
        std::vector<long> area = GetParam().workarea;
        XChangeProperty(d(), DefaultRootWindow(d()), conn_->atom("_NET_WORKAREA"), XA_CARDINAL, 32,
                        PropModeReplace, reinterpret_cast<unsigned char *>(area.data()),
                        int(area.size()));
        XSync(d(), False);
    }
    ASSERT_NO_FATAL_FAILURE(launch("5 5\n"));
    XWindowAttributes a;
    ASSERT_TRUE(XGetWindowAttributes(d(), xid(), &a));
    int k = GetParam().k;
    EXPECT_EQ(a.width, 640 * k) << "at scale " << k;
    EXPECT_EQ(a.height, 480 * k) << "at scale " << k;
    quit();
}

INSTANTIATE_TEST_SUITE_P(
    Screens, X11StartScale,
    ::testing::Values(
        StartCase{"TwoJustFits", "1296x1008x24", {}, 2},
        StartCase{"NoRoomForTheFramesSides", "1295x1008x24", {}, 1},
        StartCase{"NoRoomForTheTitleBar", "1296x1007x24", {}, 1},
        StartCase{"TheHeightLimits", "2600x1100x24", {}, 2},
        StartCase{"TheWidthLimits", "1400x2000x24", {}, 2},
        StartCase{"TheWorkAreaLimits", "2600x2000x24", {700, 500, 1296, 1008}, 2},
        StartCase{"TheWorkAreaLeavesNoRoomForTheFrame", "2600x2000x24", {0, 0, 1296, 1007}, 1},
        StartCase{"AnEmptyWorkAreaIsIgnored", "1296x1008x24", {0, 0, 0, 0}, 2},
        StartCase{"AWorkAreaBeyondTheScreenIsCut", "1296x1008x24", {0, 0, 5000, 5000}, 2},
        StartCase{"SdlTwoJustFits", "1296x1008x16", {}, 2},
        StartCase{"SdlNoRoomForTheFramesSides", "1295x1008x16", {}, 1},
        StartCase{"SdlNoRoomForTheTitleBar", "1296x1007x16", {}, 1},
        StartCase{"SdlTheHeightLimits", "2600x1100x16", {}, 2},
        StartCase{"SdlTheWorkAreaLimits", "2600x2000x16", {700, 500, 1296, 1008}, 2},
        StartCase{"SdlAWorkAreaBeyondTheScreenIsCut", "1296x1008x16", {0, 0, 5000, 5000}, 2}),
    [](const auto &p) { return std::string(p.param.name); });

// With a FILE: two folders, one for the real run and one for the same keys through the
// scripted host, whose screens and files must agree.
class X11File : public X11 {
  protected:
    void SetUp() override {
        X11::SetUp();
        for (std::string *d : {&real_, &script_}) {
            char t[] = "/tmp/tg_x11_file_XXXXXX";
            ASSERT_TRUE(mkdtemp(t));
            *d = t;
        }
    }
    void TearDown() override {
        X11::TearDown();
        for (const std::string &d : {real_, script_}) run({"rm", "-rf", d}, clean_env(), 5000);
    }
    // The real run with these arguments before FILE, its window showing what the scripted
    // host shows after keys.
    void edit(const std::vector<std::string> &options, const std::string &keys) {
        std::vector<std::string> argv = {TG_EDITOR}, sargs;
        argv.insert(argv.end(), options.begin(), options.end());
        argv.push_back(real_ + "/g.png");
        sargs.assign(options.begin(), options.end());
        sargs.push_back(script_ + "/g.png");
        ASSERT_NO_FATAL_FAILURE(launch("", argv));
        Pixels want;
        std::string why;
        ASSERT_TRUE(scripted_screen("\n", keys, want, why, sargs)) << why;
        ASSERT_TRUE(xtest_type(x_.display(), keys, why)) << why;
        ASSERT_EQ(wait_for(want, 1, 0, 0, START_MS), "") << "after \"" << keys << "\"";
        shown_ = want;
    }
    // More keys typed into the run edit() started, once the screen shows the first ones:
    // the window then shows what the scripted host shows after all of them.
    void type_more(const std::string &all, const std::string &more) {
        Pixels want;
        std::string why;
        ASSERT_TRUE(scripted_screen("\n", all, want, why, {script_ + "/g.png"})) << why;
        ASSERT_TRUE(xtest_type(x_.display(), more, why)) << why;
        ASSERT_EQ(wait_for(want, 1, 0, 0, START_MS), "") << "after \"" << all << "\"";
        shown_ = want;
    }
    std::string real_, script_;
    Pixels shown_;
};

// Draw, q, open again: the same screen as the scripted host's, the same bytes in the file,
// and ImageMagick reads it as an 8-bit indexed PNG of 256 colours with the glyph's pixels.
TEST_F(X11File, DrawQuitAndReopenShowsWhatWasDrawn) {
    const std::string keys = "c66 3 3 2c2 1 4 p22 6e";
    ASSERT_NO_FATAL_FAILURE(edit({"--size", "12x10"}, keys));
    Pixels drawn = shown_;
    ASSERT_NO_FATAL_FAILURE(quit());
    std::vector<uint8_t> saved = read_file_bytes(real_ + "/g.png");
    ASSERT_FALSE(saved.empty());
    EXPECT_EQ(saved, read_file_bytes(script_ + "/g.png"));

    ASSERT_NO_FATAL_FAILURE(edit({}, ""));
    for (int y = 0; y < 10; y++)
        for (int x = 0; x < 12; x++)
            ASSERT_EQ(shown_.at(534 + x, 2 + y), drawn.at(534 + x, 2 + y)) << x << "," << y;
    ASSERT_NO_FATAL_FAILURE(quit());
    EXPECT_EQ(read_file_bytes(real_ + "/g.png"), saved) << "an unchanged file was rewritten";

    Ran id = run({"identify", "-verbose", real_ + "/g.png"}, clean_env(), 20000);
    ASSERT_TRUE(id.ok()) << id.err;
    for (const char *line :
         {"Geometry: 12x10+0+0", "Type: Palette", "Depth: 8-bit", "Colormap entries: 256",
          "png:IHDR.bit-depth-orig: 8", "png:IHDR.color-type-orig: 3"})
        EXPECT_NE(id.out.find(line), std::string::npos) << line << " not in:\n" << id.out;
    Ran rgb = run({"convert", real_ + "/g.png", "rgb:-"}, clean_env(), 20000);
    ASSERT_TRUE(rgb.ok()) << rgb.err;
    ASSERT_EQ(rgb.out.size(), 12u * 10 * 3);
    for (int y = 0; y < 10; y++)
        for (int x = 0; x < 12; x++) {
            const char *p = rgb.out.data() + 3 * (y * 12 + x);
            Rgb got = {uint8_t(p[0]), uint8_t(p[1]), uint8_t(p[2])};
            ASSERT_EQ(str(got), str(drawn.at(534 + x, 2 + y))) << x << "," << y;
        }
}

// An indexed PNG of 16 colours of its own, entry 0 white: the window shows them exactly in
// the swatches, the cells and the preview, and the screen's own colours around them.
TEST_F(X11File, AnIndexedPngShowsItsOwnColoursExactly) {
    PngPicture p = own_sixteen_colours();
    for (const std::string &d : {real_, script_})
        ASSERT_TRUE(write_file(d + "/g.png", make_png(p)));
    ASSERT_NO_FATAL_FAILURE(edit({}, ""));
    auto plte = [&](int i) { return Rgb{p.plte[3 * i], p.plte[3 * i + 1], p.plte[3 * i + 2]}; };
    for (int i = 0; i < 16; i++) {
        EXPECT_EQ(str(shown_.at(1, 202 + 11 * i)), str(plte(i))) << "swatch " << i;
        EXPECT_EQ(str(shown_.at(7, 211 + 11 * i)), str(plte(i))) << "swatch " << i;
    }
    for (int y = 0; y < 10; y++)
        for (int x = 0; x < 12; x++) {
            EXPECT_EQ(str(shown_.at(534 + x, 2 + y)), str(plte((x + 3 * y) % 16))) << x << "," << y;
            if (x || y) {
                EXPECT_EQ(str(shown_.at(132 + 4 * x, 2 + 4 * y)), str(plte((x + 3 * y) % 16)));
            }
        }
    EXPECT_EQ(str(shown_.at(132, 2)), str(MARK)) << "the cursor mark";
    EXPECT_EQ(str(shown_.at(2, 381)), str(plte(0))) << "the sample box";
    EXPECT_EQ(str(shown_.at(1, 380)), str(BLACK)) << "beside the sample box";
    EXPECT_EQ(str(shown_.at(132, 404)), str(WHITE)) << "text";
    EXPECT_EQ(str(shown_.at(134, 404)), str(BLACK)) << "inside text";
    EXPECT_EQ(str(shown_.at(134, 2)), str(Rgb{level8(40), level8(40), level8(40)})) << "grid";
    ASSERT_NO_FATAL_FAILURE(quit());
}

// The window's close button saves as q does, from the colour picker too.
TEST_F(X11File, TheCloseButtonSavesTheFile) {
    ASSERT_NO_FATAL_FAILURE(edit({"-s", "7x5"}, "c22 3 6 c6"));
    Ran r = run({TG_WM_CLOSE, win_}, env_, 10000);
    ASSERT_TRUE(r.ok()) << r.err;
    ASSERT_TRUE(editor_.wait(EXIT_MS)) << "the close button did not end the program";
    EXPECT_TRUE(editor_.exited_with(0)) << editor_.how_it_ended() << "\n" << editor_.err();
    EXPECT_EQ(editor_.err(), "");
    std::vector<uint8_t> saved = read_file_bytes(real_ + "/g.png");
    EXPECT_FALSE(saved.empty());
    EXPECT_EQ(saved, read_file_bytes(script_ + "/g.png"));
}

class X11FileStop : public X11File, public ::testing::WithParamInterface<Stop> {};

// A stop signal after edits: FILE.save holds them (the same bytes the scripted host saves
// for the same keys), FILE is as it was, stderr names the rescue file. The second put comes
// after the first is shown, so a rescue of the first alone is caught.
TEST_P(X11FileStop, AfterAnEditLeavesTheSaveFile) {
    ASSERT_NO_FATAL_FAILURE(edit({"-s", "6x6"}, ""));
    ASSERT_NO_FATAL_FAILURE(quit());
    std::vector<uint8_t> before = read_file_bytes(real_ + "/g.png");
    ASSERT_NO_FATAL_FAILURE(edit({}, "c2 3 "));
    ASSERT_NO_FATAL_FAILURE(type_more("c2 3 3 ", "3 "));
    long ms = stop_with(GetParam().sig);
    ASSERT_FALSE(editor_.running()) << GetParam().name << " did not end the run in " << ms;
    EXPECT_TRUE(editor_.exited_with(GetParam().status)) << editor_.how_it_ended();
    EXPECT_EQ(read_file_bytes(real_ + "/g.png"), before);
    EXPECT_EQ(read_file_bytes(real_ + "/g.png.save"), read_file_bytes(script_ + "/g.png"));
    EXPECT_EQ(editor_.err(), "tessaglyph: stopped with unsaved changes; the glyph is kept in '" +
                                 real_ + "/g.png.save'\n");
}

const Stop file_stops[] = {
    {"SIGTERM", SIGTERM, 143}, {"SIGINT", SIGINT, 130}, {"SIGHUP", SIGHUP, 129}};
INSTANTIATE_TEST_SUITE_P(Stops, X11FileStop, ::testing::ValuesIn(file_stops),
                         [](const auto &p) { return std::string(p.param.name); });

// The real program with its flushes watched (save_shim.cpp): a second signal sent at the
// save's flush, and the sockets the process holds then.
struct Flush {
    const char *name;
    int first;  /* the signal that ends the run, or 0 for q */
    int second; /* sent from inside the save's flush, or 0 */
    int status;
};
void PrintTo(const Flush &f, std::ostream *os) {
    *os << f.name;
}
class X11FileFlush : public X11File, public ::testing::WithParamInterface<Flush> {};

// The window is closed before a save or a rescue flushes (its descriptor free for them), and
// a second stop signal there cuts neither short: the status is the first ending's.
TEST_P(X11FileFlush, HasNoWindowOpenAndIsNotCutShortByASecondSignal) {
    const Flush &f = GetParam();
    ASSERT_NO_FATAL_FAILURE(edit({"-s", "6x6"}, ""));
    ASSERT_NO_FATAL_FAILURE(quit());
    std::vector<uint8_t> before = read_file_bytes(real_ + "/g.png");
    std::string log = real_ + "/flushes";
    env_ = with(env_, "LD_PRELOAD=" TG_SAVE_SHIM);
    env_ = with(env_, "ASAN_OPTIONS=verify_asan_link_order=0");
    env_ = with(env_, "TG_SHIM_LOG=" + log);
    if (f.second) env_ = with(env_, "TG_SHIM_SIGNAL=" + std::to_string(f.second));
    ASSERT_NO_FATAL_FAILURE(edit({}, "c2 3 3 "));
    std::vector<uint8_t> glyph = read_file_bytes(script_ + "/g.png");
    if (f.first) {
        long ms = stop_with(f.first);
        ASSERT_FALSE(editor_.running()) << "the signal did not end the run in " << ms;
    } else {
        std::string why;
        ASSERT_TRUE(send_keys(env_, {"q"}, why)) << why;
        ASSERT_TRUE(editor_.wait(EXIT_MS)) << "q did not end the program";
    }
    EXPECT_TRUE(editor_.exited_with(f.status)) << editor_.how_it_ended() << "\n" << editor_.err();
    std::vector<uint8_t> flushes = read_file_bytes(log);
    EXPECT_EQ(std::string(flushes.begin(), flushes.end()), "file flushed, sockets open: 0\n");
    if (f.first) {
        EXPECT_EQ(read_file_bytes(real_ + "/g.png"), before);
        EXPECT_EQ(read_file_bytes(real_ + "/g.png.save"), glyph);
        EXPECT_EQ(editor_.err(),
                  "tessaglyph: stopped with unsaved changes; the glyph is kept in '" + real_ +
                      "/g.png.save'\n");
    } else {
        EXPECT_EQ(read_file_bytes(real_ + "/g.png"), glyph);
        EXPECT_FALSE(std::ifstream(real_ + "/g.png.save").good());
        EXPECT_EQ(editor_.err(), "");
    }
}

INSTANTIATE_TEST_SUITE_P(Endings, X11FileFlush,
                         ::testing::Values(Flush{"q", 0, 0, 0},
                                           Flush{"q_then_SIGHUP", 0, SIGHUP, 0},
                                           Flush{"SIGTERM", SIGTERM, 0, 143},
                                           Flush{"SIGHUP_then_SIGTERM", SIGHUP, SIGTERM, 129},
                                           Flush{"SIGINT_then_SIGHUP", SIGINT, SIGHUP, 130}),
                         [](const auto &p) { return std::string(p.param.name); });

// A closed terminal's SIGHUP and its shell's a moment later, during a burst of keys after an
// edit: every time, the run ends with 129 and a whole rescue file, said on stderr.
TEST_F(X11File, TwoHangupsDuringABurstAlwaysLeaveTheRescue) {
    ASSERT_NO_FATAL_FAILURE(edit({"-s", "6x6"}, ""));
    ASSERT_NO_FATAL_FAILURE(quit());
    std::vector<uint8_t> before = read_file_bytes(real_ + "/g.png");
    const std::vector<uint8_t> signature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'},
                               end = {0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xae, 0x42, 0x60, 0x82};
    for (int i = 0; i < 10; i++) {
        unlink((real_ + "/g.png.save").c_str());
        /* the scripted run starts from what the real one starts from: FILE as it was */
        std::ofstream(script_ + "/g.png", std::ios::binary)
            .write(reinterpret_cast<const char *>(before.data()), std::streamsize(before.size()));
        size_t said_before = editor_.err().size(); /* a run's stderr follows the last's */
        ASSERT_NO_FATAL_FAILURE(edit({}, "c2 3 "));
        std::string why;
        ASSERT_TRUE(xtest_type(x_.display(), "6 6 1 4 2 3 6 2 ", why)) << why;
        sleep_ms(i % 5);
        kill(editor_.pid(), SIGHUP);
        usleep(500 * (i % 3));
        long ms = stop_with(SIGHUP);
        ASSERT_FALSE(editor_.running()) << "the hangups did not end the run in " << ms;
        EXPECT_TRUE(editor_.exited_with(129)) << i << ": " << editor_.how_it_ended();
        EXPECT_EQ(editor_.err().substr(said_before),
                  "tessaglyph: stopped with unsaved changes; the glyph is kept in '" + real_ +
                      "/g.png.save'\n")
            << i;
        std::vector<uint8_t> kept = read_file_bytes(real_ + "/g.png.save");
        ASSERT_GT(kept.size(), signature.size() + end.size()) << i;
        EXPECT_TRUE(std::equal(signature.begin(), signature.end(), kept.begin())) << i;
        EXPECT_TRUE(std::equal(end.begin(), end.end(), kept.end() - long(end.size()))) << i;
        EXPECT_EQ(read_file_bytes(real_ + "/g.png"), before) << i;
    }
}

// The run ended from inside the signal handler, the X server stalled on the new image's
// attach: the save file is written there, from the PNG made before the wait.
TEST_F(X11File, AStopSignalWhileTheServerStallsStillLeavesTheSaveFile) {
    ASSERT_NO_FATAL_FAILURE(edit({"-s", "5x5"}, "c2 3 "));
    long end = now_ms() + START_MS;
    while (segments_of(editor_.pid()).empty() && now_ms() < end) sleep_ms(10);
    bool made = stall_on_a_new_attach(editor_.pid(), x_.pid(), d(), xid());
    long ms = made ? stop_with(SIGTERM) : 0;
    kill(x_.pid(), SIGCONT);
    ASSERT_TRUE(made) << "no segment for scale 2";
    ASSERT_FALSE(editor_.running()) << "SIGTERM did not end the run in " << ms << " ms";
    EXPECT_TRUE(editor_.exited_with(143)) << editor_.how_it_ended();
    EXPECT_EQ(read_file_bytes(real_ + "/g.png.save"), read_file_bytes(script_ + "/g.png"));
    EXPECT_FALSE(std::ifstream(real_ + "/g.png").good()) << "FILE itself was written";
}

class X11Depth16 : public X11 {
  protected:
    std::string screen() const override { return "1024x768x16"; }
    int within() const override { return 12; } /* 5 and 6 bits a colour */
};

// The SDL room on X reads a backlog larger than SDL's own event queue (65,535 events, three
// a key) without losing a key.
TEST_F(X11Depth16, AFloodPiledUpBeyondSdlsQueueEndsAsTheScriptedHostEnds) {
    ASSERT_NO_FATAL_FAILURE(launch("16 16\n"));
    ASSERT_NO_FATAL_FAILURE(flood_matches_script("16 16\n", mixed_keys(40000), true));
    quit();
}

// A display whose pixels the X11 window cannot write (16 bits) still gets a window, SDL's,
// and the run goes as usual.
TEST_F(X11Depth16, ADisplayOfSixteenBitPixelsGetsTheSdlWindow) {
    ASSERT_NO_FATAL_FAILURE(launch("5 5\n"));
    EXPECT_TRUE(maps(editor_.pid(), "/libSDL2")) << "the SDL room's window without libSDL2";
    auto shows = [&](const std::string &keys) {
        Pixels want;
        std::string why;
        if (!scripted_screen("5 5\n", keys, want, why)) return why;
        return wait_for(want, 1, 0, 0, EXIT_MS);
    };
    EXPECT_EQ(shows(""), "") << "the editing screen";
    std::string why;
    ASSERT_TRUE(send_keys(env_, {"c", "6", "space", "3", "space"}, why)) << why;
    EXPECT_EQ(shows("c6 3 "), "") << "after a pick and a put";
    quit();
}

// The SDL room's window tells the desktop what it is as the X11 window does (name, class,
// icon, a minimum size of 640x480, given once the first frame is up), and what another
// window covered is drawn again.
TEST_F(X11Depth16, TheSdlWindowTellsTheDesktopWhatItIsAndRedrawsWhatWasCovered) {
    ASSERT_NO_FATAL_FAILURE(launch("5 5\n"));
    Window w = xid();
    EXPECT_EQ(text_property(d(), w, XA_WM_NAME, XA_STRING), "Tessaglyph");
    XClassHint cls;
    ASSERT_TRUE(XGetClassHint(d(), w, &cls));
    EXPECT_STREQ(cls.res_name, "tessaglyph");
    EXPECT_STREQ(cls.res_class, "Tessaglyph");
    XFree(cls.res_name), XFree(cls.res_class);
    std::vector<long> icon = cardinals(d(), w, conn_->atom("_NET_WM_ICON"));
    ASSERT_EQ(icon.size(), size_t(2 + ICON_PIXELS * ICON_PIXELS));
    EXPECT_EQ(icon[0], ICON_PIXELS);
    EXPECT_EQ(icon[1], ICON_PIXELS);
    EXPECT_EQ(icon_unlike_the_picture(std::vector<uint32_t>(icon.begin() + 2, icon.end())), "");
    XSizeHints size = {};
    long supplied;
    for (long end = now_ms() + EXIT_MS; now_ms() < end; sleep_ms(20))
        if (XGetWMNormalHints(d(), w, &size, &supplied) && (size.flags & PMinSize)) break;
    EXPECT_TRUE(size.flags & PMinSize) << "no minimum size";
    EXPECT_EQ(size.min_width, 640);
    EXPECT_EQ(size.min_height, 480);
    Pixels want;
    std::string why;
    ASSERT_TRUE(scripted_screen("5 5\n", "", want, why)) << why;
    auto shows = [&] { return wait_for(want, 1, 0, 0, EXIT_MS); };
    ASSERT_EQ(shows(), "") << "the editing screen";
    /* another window over it and away: SDL's window keeps what the server painted there
       (it has no background of its own) until it is drawn again */
    Ran r = run({TG_COVER, win_}, env_, 10000);
    ASSERT_TRUE(r.ok()) << r.err;
    EXPECT_EQ(shows(), "") << "after another window covered it";
    quit();
}

// Every end of the display ends the SDL room's run with one line and status 1 too: its
// window destroyed by another client, the server gone.
TEST_F(X11Depth16, TheSdlWindowDestroyedByAnotherClientEndsTheRunWithAReason) {
    ASSERT_NO_FATAL_FAILURE(window_destroyed_ends_the_run());
}

TEST_F(X11Depth16, TheServerGoingAwayEndsTheSdlRunWithAReason) {
    ASSERT_NO_FATAL_FAILURE(server_gone_ends_the_run(": "));
}

// Started with standard output closed, the program opens /dev/null there before anything
// else, so the X connection does not take descriptor 1 and the run goes as usual.
TEST_F(X11, StartsWithStandardOutputClosed) {
    ASSERT_NO_FATAL_FAILURE(launch("5 5\n", {"sh", "-c", "exec \"$0\" >&-", TG_EDITOR}));
    char target[256] = "";
    std::string fd1 = "/proc/" + std::to_string(editor_.pid()) + "/fd/1";
    ssize_t n = readlink(fd1.c_str(), target, sizeof target - 1);
    ASSERT_GT(n, 0) << "descriptor 1 is closed";
    EXPECT_STREQ(target, "/dev/null");
    std::string why;
    ASSERT_TRUE(send_keys(env_, {"space"}, why)) << why;
    quit();
    EXPECT_EQ(editor_.out(), "");
}

// The program on a server that reads its shared image slowly: between them the X proxy,
// which holds each shared put for hold_ms before the server sees it and logs every put.
class X11Slow : public X11 {
  protected:
    void launch_slow(const std::string &answer, int hold_ms) {
        std::string own;
        for (int n = 700 + getpid() % 200, tries = 0; own.empty() && tries < 20; n++, tries++) {
            proxy_.kill_now();
            ASSERT_TRUE(proxy_.start(
                {TG_X_PROXY, x_.display().substr(1), std::to_string(n), std::to_string(hold_ms)},
                clean_env(), SIGKILL))
                << proxy_.error();
            if (proxy_.wait_output("ready\n", START_MS)) own = ":" + std::to_string(n);
        }
        ASSERT_FALSE(own.empty()) << "the proxy found no free display: " << proxy_.err();
        ASSERT_TRUE(editor_.start({TG_EDITOR}, with(env_, "DISPLAY=" + own), SIGKILL))
            << editor_.error();
        ASSERT_TRUE(editor_.write(answer));
        std::string why;
        win_ = find_window(env_, editor_, START_MS, why);
        ASSERT_FALSE(win_.empty()) << why;
        ASSERT_TRUE(focus_window(env_, win_, why)) << why;
    }
    void TearDown() override {
        editor_.kill_now();
        proxy_.kill_now();
        X11::TearDown();
    }
    /* the proxy's log from the given place on */
    std::string log_from(size_t at) {
        proxy_.drain(50);
        return proxy_.out().substr(std::min(at, proxy_.out().size()));
    }
    size_t log_size() {
        proxy_.drain(50);
        return proxy_.out().size();
    }

    Child proxy_;
};

size_t count_of(const std::string &text, const std::string &what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
    return n;
}

// Changes that come while the server still reads the last shared put wait for its completion:
// the part of the image that put shows is never written before the completion has come back
// (the proxy compares it then with what it was when the put went out). A 100 x 100 glyph's
// background changed again and again, each change a shared put the proxy holds 300 ms, the
// keys typed 100 ms apart: each comes while the put before it is still held, and the window
// ends as the scripted host does.
TEST_F(X11Slow, TheSharedImageIsNotWrittenUntilTheServerIsDoneWithIt) {
    ASSERT_NO_FATAL_FAILURE(launch_slow("100 100\n", 300));
    const std::string keys = "p6 p66 p666 p6666 ";
    Pixels start, want;
    std::string why;
    ASSERT_TRUE(scripted_screen("100 100\n", "", start, why)) << why;
    ASSERT_TRUE(scripted_screen("100 100\n", keys, want, why)) << why;
    ASSERT_EQ(wait_for(start, 1, 0, 0, START_MS), "");
    ASSERT_TRUE(xtest_type(x_.display(), "^", why)) << why; /* the keyboard switch, first */
    sleep_ms(100);
    size_t from = log_size();
    for (char c : keys) {
        ASSERT_TRUE(xtest_type(x_.display(), std::string(1, c), why)) << why;
        sleep_ms(100);
    }
    EXPECT_EQ(wait_for(want, 1, 0, 0, EXIT_MS), "");
    std::string log = log_from(from);
    EXPECT_EQ(log.find("written"), std::string::npos) << log;
    EXPECT_GE(count_of(log, "put shm"), 4u) << "each background a shared put:\n" << log;
    EXPECT_EQ(count_of(log, "completed"), count_of(log, "put shm")) << log;
    quit();
}

// Many changes while a shared put is held, more rectangles than the window keeps apart:
// once it completes, all of them are put (merged, perhaps), and the window ends as the
// scripted host does.
TEST_F(X11Slow, ManyChangesWhileASharedPutIsHeldAreAllShown) {
    ASSERT_NO_FATAL_FAILURE(launch_slow("16 16\n", 1000));
    const std::string keys = "3 3 3 3 3 3 3 3 3 3 9 9 9 9 9 9 9 9 9 9 ";
    Pixels start, want;
    std::string why;
    ASSERT_TRUE(scripted_screen("16 16\n", "", start, why)) << why;
    ASSERT_TRUE(scripted_screen("16 16\n", "p6 " + keys, want, why)) << why;
    ASSERT_EQ(wait_for(start, 1, 0, 0, START_MS), "");
    ASSERT_TRUE(xtest_type(x_.display(), "^", why)) << why; /* the keyboard switch, first */
    sleep_ms(200);
    ASSERT_TRUE(xtest_type(x_.display(), "p6", why)) << why;
    sleep_ms(200);
    size_t from = log_size();
    ASSERT_TRUE(xtest_type(x_.display(), " ", why)) << why; /* a new background: shared */
    for (char c : keys) {
        sleep_ms(10); /* each key read and its change kept before the next */
        ASSERT_TRUE(xtest_type(x_.display(), std::string(1, c), why)) << why;
    }
    EXPECT_EQ(wait_for(want, 1, 0, 0, EXIT_MS), "");
    std::string log = log_from(from);
    EXPECT_EQ(log.rfind("put shm", 0), 0u) << "the background's put first:\n" << log;
    EXPECT_EQ(log.find("written"), std::string::npos) << log;
    quit();
}

// The window resized to another scale while a shared put of the old image is still held:
// the old image's completion no longer counts, and the changes after it show in the new
// image (at scale 1 in 700 x 500, from (30, 10)).
class X11SlowLarge : public X11Slow {
  protected:
    std::string screen() const override { return "1600x1200x24"; }
};
TEST_F(X11SlowLarge, AResizeWhileASharedPutIsHeldLosesNoChange) {
    ASSERT_NO_FATAL_FAILURE(launch_slow("40 40\n", 500));
    Pixels start, want;
    std::string why;
    ASSERT_TRUE(scripted_screen("40 40\n", "p6", start, why)) << why;
    ASSERT_TRUE(scripted_screen("40 40\n", "p6 3", want, why)) << why;
    Pixels first;
    ASSERT_TRUE(scripted_screen("40 40\n", "", first, why)) << why;
    ASSERT_EQ(wait_for(first, 2, 0, 0, START_MS), "");
    ASSERT_TRUE(xtest_type(x_.display(), "^", why)) << why; /* the keyboard switch, first */
    sleep_ms(200);
    ASSERT_TRUE(xtest_type(x_.display(), "p6", why)) << why;
    ASSERT_EQ(wait_for(start, 2, 0, 0, START_MS), "");
    size_t from = log_size();
    ASSERT_TRUE(xtest_type(x_.display(), " ", why)) << why; /* a new background: shared */
    sleep_ms(100);
    XMoveResizeWindow(d(), xid(), 0, 0, 700, 500);
    XSync(d(), False);
    sleep_ms(100);
    ASSERT_TRUE(xtest_type(x_.display(), "3", why)) << why;
    EXPECT_EQ(wait_for(want, 1, 30, 10, EXIT_MS), "");
    std::string log = log_from(from);
    EXPECT_NE(log.find("put shm"), std::string::npos) << log;
    EXPECT_EQ(log.find("written"), std::string::npos) << log;
    quit();
}

// The puts one key makes, exactly: the rectangles the scripted host's last present changed,
// scaled and placed in the window, copied into the request when all of them come to 64 kB or
// less (a cursor move, a put), shared with a completion asked for the last when more (a new
// background, every cell drawn again).
struct Puts {
    const char *name;
    const char *answer, *before, *keys; /* keys typed first, then the key whose puts count */
    bool large;                         /* a 1600 x 1200 screen: the window at scale 2 */
    bool shared;
};
void PrintTo(const Puts &p, std::ostream *os) {
    *os << p.name;
}
class X11Puts : public X11Slow, public ::testing::WithParamInterface<Puts> {
  protected:
    std::string screen() const override {
        return GetParam().large ? "1600x1200x24" : "1024x768x24";
    }
};

TEST_P(X11Puts, OneKeyPutsExactlyWhatItChanged) {
    const Puts &p = GetParam();
    const int k = p.large ? 2 : 1;
    ASSERT_NO_FATAL_FAILURE(launch_slow(p.answer, 0));
    Pixels start, want;
    std::vector<ScreenRect> none, changed;
    std::string why;
    ASSERT_TRUE(scripted_screen(p.answer, p.before, start, why)) << why;
    ASSERT_TRUE(scripted_screen(p.answer, std::string(p.before) + p.keys, want, why, {}, &changed))
        << why;
    Pixels first;
    ASSERT_TRUE(scripted_screen(p.answer, "", first, why)) << why;
    ASSERT_EQ(wait_for(first, k, 0, 0, START_MS), "");
    ASSERT_TRUE(xtest_type(x_.display(), "^", why)) << why; /* the keyboard switch, first */
    sleep_ms(200);
    ASSERT_TRUE(xtest_type(x_.display(), p.before, why)) << why;
    ASSERT_EQ(wait_for(start, k, 0, 0, START_MS), "");
    sleep_ms(200);
    size_t from = log_size();
    ASSERT_TRUE(xtest_type(x_.display(), p.keys, why)) << why;
    EXPECT_EQ(wait_for(want, k, 0, 0, EXIT_MS), "");
    std::string expect;
    for (size_t i = 0; i < changed.size(); i++) {
        const ScreenRect &r = changed[i];
        std::string at = std::to_string(r.l * k) + " " + std::to_string(r.t * k) + " " +
                         std::to_string((r.r - r.l + 1) * k) + " " +
                         std::to_string((r.b - r.t + 1) * k);
        if (p.shared)
            expect += "put shm " + at + (i + 1 == changed.size() ? " 1\n" : " 0\n");
        else
            expect += "put plain " + at + "\n";
    }
    for (size_t i = 0, done = count_of(proxy_.out().substr(0, from), "put shm");
         p.shared && i < changed.size(); i++)
        expect += "completed " + std::to_string(done + i + 1) + "\n";
    EXPECT_EQ(log_from(from), expect);
    quit();
}

const Puts puts_made[] = {
    {"CursorMoveCopied", "5 5\n", "", "6", false, false},
    {"CursorMoveCopiedAtScale2", "5 5\n", "", "6", true, false},
    {"PutCopied", "8 8\n", "c6 3", " ", false, false},
    {"BackgroundShared", "100 100\n", "p6", " ", false, true},
    {"BackgroundSharedAtScale2", "40 40\n", "p6", " ", true, true},
};
INSTANTIATE_TEST_SUITE_P(Keys, X11Puts, ::testing::ValuesIn(puts_made),
                         [](const auto &p) { return std::string(p.param.name); });

} // namespace
