// Measures the terminal room from outside (make bench-term).
//
// Bytes per key: the editor runs in a pseudo-terminal that answers its start-up queries as
// kitty or as xterm (VT340, sixel) would, with the pixel size of a terminal that fits the
// screen at scale 1 or 2; every byte the editor writes after a key is counted until it is
// quiet. A 100 x 100 glyph; the clear is the background fill that ends a pick with p (every
// cell of the glyph changes colour).
//
// Key to first pixel change: xterm as a VT340 and kitty in a private Xvfb, the editor
// (100 x 100 glyph) and tg_term_floor (one changed cell as one image per key, the least a
// program can write in that protocol) each started as the terminal's own program. A key is
// an XTEST press; its time runs to the damage notice after which a grab of the terminal's
// window first differs from the grab before the key.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xdamage.h>
#include <X11/keysym.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <string>
#include <sys/ipc.h>
#include <sys/prctl.h>
#include <sys/shm.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "common.h"
#include "xvfb.h"

using mclock = std::chrono::steady_clock;

constexpr int SAMPLES = 15;    /* key presses timed for each program and key */
constexpr int WAIT_MS = 15000; /* longest wait for a window, a prompt or a frame */
constexpr int KEY_WAIT_MS = 3000;
constexpr int QUIET_MS = 150; /* output this long quiet: the editor is done with a key */

static double since(mclock::time_point t) {
    return std::chrono::duration<double, std::milli>(mclock::now() - t).count();
}

// ---- bytes per key, through a pseudo-terminal ----

struct fake_terminal {
    const char *name;
    bool kitty;
    int cell_w, cell_h;
};

static const fake_terminal FAKES[] = {{"kitty", true, 9, 20}, {"xterm (sixel)", false, 6, 13}};

struct pty_run {
    int master = -1;
    pid_t pid = 0;
    std::string out;     /* everything written since the last take */
    size_t answered = 0; /* how far the queries in out were answered */
    const fake_terminal *t = nullptr;
};

// Answers what the editor asks, as the terminal it plays would.
static void answer(pty_run &r) {
    static const struct {
        const char *query;
        const char *kitty, *xterm;
    } answers[] = {
        {"\x1b_Gi=31,", "\x1b_Gi=31;OK\x1b\\", ""},
        {"\x1b[?u", "\x1b[?0u", ""},
        {"\x1b[?1;1;0S", "", "\x1b[?1;0;256S"},
        {"\x1b[?2;1;0S", "", "\x1b[?2;0;1000;1000S"},
        {"\x1b[>0q", "\x1bP>|kitty(0.26.5)\x1b\\", "\x1bP>|XTerm(379)\x1b\\"},
        {"\x1b[c", "\x1b[?62;c", "\x1b[?63;1;2;4;6;9;15;16;22;28c"},
    };
    for (;;) {
        size_t best = std::string::npos;
        int which = -1;
        for (int i = 0; i < int(sizeof answers / sizeof answers[0]); i++) {
            size_t at = r.out.find(answers[i].query, r.answered);
            if (at < best) best = at, which = i;
        }
        if (which < 0) return;
        const char *a = r.t->kitty ? answers[which].kitty : answers[which].xterm;
        if (*a && write(r.master, a, std::strlen(a)) < 0) return;
        r.answered = best + std::strlen(answers[which].query);
    }
}

// Reads what the editor writes until it has been quiet for quiet_ms (or until ms).
static void read_until_quiet(pty_run &r, int quiet_ms, int ms = WAIT_MS) {
    auto start = mclock::now(), last = start;
    while (since(start) < ms && since(last) < quiet_ms) {
        pollfd p = {r.master, POLLIN, 0};
        if (poll(&p, 1, 10) <= 0) continue;
        char buf[65536];
        ssize_t n = read(r.master, buf, sizeof buf);
        if (n <= 0) return;
        r.out.append(buf, size_t(n));
        last = mclock::now();
        answer(r);
    }
}

static bool wait_for(pty_run &r, const char *text) {
    auto start = mclock::now();
    while (r.out.find(text) == std::string::npos && since(start) < WAIT_MS) read_until_quiet(r, 50);
    return r.out.find(text) != std::string::npos;
}

static size_t key_bytes(pty_run &r, const char *keys) {
    r.out.clear(), r.answered = 0;
    if (write(r.master, keys, std::strlen(keys)) < 0) return 0;
    read_until_quiet(r, QUIET_MS);
    return r.out.size();
}

static void untimed(pty_run &r, const char *keys) {
    key_bytes(r, keys);
}

static bool bytes_for(const fake_terminal &t, int scale, const std::string &editor) {
    /* a terminal just large enough for the scale: sixel leaves its bottom row free */
    winsize ws = {};
    ws.ws_col = (unsigned short)((640 * scale + t.cell_w - 1) / t.cell_w + 2);
    ws.ws_row = (unsigned short)((480 * scale + t.cell_h - 1) / t.cell_h + 2);
    ws.ws_xpixel = (unsigned short)(ws.ws_col * t.cell_w);
    ws.ws_ypixel = (unsigned short)(ws.ws_row * t.cell_h);
    pty_run r;
    r.t = &t;
    r.pid = forkpty(&r.master, nullptr, nullptr, &ws);
    if (r.pid < 0) return false;
    if (r.pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        unsetenv("DISPLAY"), unsetenv("WAYLAND_DISPLAY"), unsetenv("SDL_VIDEODRIVER");
        setenv("TERM", "xterm-256color", 1);
        execl(editor.c_str(), editor.c_str(), (char *)nullptr);
        _exit(127);
    }
    bool ok = wait_for(r, "Font Size X");
    ok = ok && write(r.master, "100\n", 4) == 4 && wait_for(r, "Font Size Y");
    r.out.clear(), r.answered = 0;
    ok = ok && write(r.master, "100\n", 4) == 4;
    if (ok) read_until_quiet(r, 500);
    size_t first = r.out.size();
    std::vector<double> moves;
    for (int i = 0; ok && i < 4; i++) moves.push_back(double(key_bytes(r, i % 2 ? "4" : "6")));
    untimed(r, "c6 "); /* a drawing colour other than the background */
    untimed(r, "3");
    size_t put = ok ? key_bytes(r, " ") : 0;
    untimed(r, "c");
    size_t pick = ok ? key_bytes(r, "6") : 0;
    untimed(r, " ");
    untimed(r, "p6");
    size_t clear = ok ? key_bytes(r, " ") : 0;
    if (write(r.master, "q", 1) < 0) ok = false;
    read_until_quiet(r, 200, 2000);
    kill(r.pid, SIGKILL);
    waitpid(r.pid, nullptr, 0);
    close(r.master);
    if (!ok || !first) {
        std::fprintf(stderr, "measure_term: the editor did not draw as %s\n", t.name);
        return false;
    }
    std::printf("| %s | %d | %zu | %.0f | %zu | %zu | %zu |\n", t.name, scale, first, median(moves),
                put, clear, pick);
    return true;
}

// ---- key to pixel, in real terminals ----

static Display *dpy;
static Window root;
static int damage_base;
static std::vector<Damage> damages;
static pid_t child;

static void end_child() {
    if (child <= 0) return;
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    child = 0;
}

static void end_all(int sig) {
    end_child();
    xvfb_stop();
    signal(sig, SIG_DFL);
    raise(sig);
}

static long window_pid(Window w) {
    Atom pid_atom = XInternAtom(dpy, "_NET_WM_PID", False), type;
    int format;
    unsigned long n, left;
    unsigned char *data = nullptr;
    long pid = -1;
    if (XGetWindowProperty(dpy, w, pid_atom, 0, 1, False, XA_CARDINAL, &type, &format, &n, &left,
                           &data) == Success &&
        data && n == 1)
        pid = long(*reinterpret_cast<unsigned long *>(data));
    if (data) XFree(data);
    return pid;
}

static Window wait_mapped(pid_t pid) {
    auto start = mclock::now();
    while (since(start) < WAIT_MS) {
        while (XPending(dpy)) {
            XEvent e;
            XNextEvent(dpy, &e);
            if (e.type == MapNotify && e.xmap.event == root && window_pid(e.xmap.window) == pid)
                return e.xmap.window;
        }
        pollfd f = {ConnectionNumber(dpy), POLLIN, 0};
        poll(&f, 1, 5);
    }
    return 0;
}

/* damage on the window and every window inside it: terminals draw into children */
static void watch(Window w) {
    damages.push_back(XDamageCreate(dpy, w, XDamageReportNonEmpty));
    Window r, parent, *kids = nullptr;
    unsigned n = 0;
    if (XQueryTree(dpy, w, &r, &parent, &kids, &n))
        for (unsigned i = 0; i < n; i++) watch(kids[i]);
    if (kids) XFree(kids);
}

static void unwatch() {
    for (Damage d : damages) XDamageDestroy(dpy, d);
    damages.clear();
    XSync(dpy, False);
}

static struct {
    XImage *image;
    XShmSegmentInfo shm;
    int w, h;
} grab;

static bool grab_open(Window w) {
    XWindowAttributes a;
    if (!XGetWindowAttributes(dpy, w, &a)) return false;
    if (grab.image) {
        XShmDetach(dpy, &grab.shm);
        XDestroyImage(grab.image);
        shmdt(grab.shm.shmaddr);
    }
    grab.w = a.width, grab.h = a.height;
    grab.image = XShmCreateImage(dpy, a.visual, unsigned(a.depth), ZPixmap, nullptr, &grab.shm,
                                 unsigned(a.width), unsigned(a.height));
    if (!grab.image) return false;
    grab.shm.shmid =
        shmget(IPC_PRIVATE, size_t(grab.image->bytes_per_line) * a.height, IPC_CREAT | 0600);
    grab.shm.shmaddr = grab.image->data = static_cast<char *>(shmat(grab.shm.shmid, nullptr, 0));
    grab.shm.readOnly = False;
    XShmAttach(dpy, &grab.shm);
    XSync(dpy, False);
    shmctl(grab.shm.shmid, IPC_RMID, nullptr);
    return true;
}

static bool grab_window(Window w, std::vector<char> &out) {
    if (!XShmGetImage(dpy, w, grab.image, 0, 0, AllPlanes)) return false;
    out.assign(grab.image->data, grab.image->data + size_t(grab.image->bytes_per_line) * grab.h);
    return true;
}

static bool next_damage(double ms, mclock::time_point *when) {
    auto start = mclock::now();
    for (;;) {
        while (XPending(dpy)) {
            XEvent e;
            XNextEvent(dpy, &e);
            if (e.type != damage_base + XDamageNotify) continue;
            *when = mclock::now();
            XDamageSubtract(dpy, reinterpret_cast<XDamageNotifyEvent *>(&e)->damage, None, None);
            return true;
        }
        double left = ms - since(start);
        if (left <= 0) return false;
        pollfd f = {ConnectionNumber(dpy), POLLIN, 0};
        poll(&f, 1, int(left) + 1);
    }
}

/* the window unchanged for quiet_ms: whatever was drawing is done */
static bool settle(Window w, int quiet_ms) {
    std::vector<char> was, now;
    auto start = mclock::now(), stable = start;
    if (!grab_window(w, was)) return false;
    while (since(start) < WAIT_MS) {
        usleep(20000);
        if (!grab_window(w, now)) return false;
        if (now != was)
            was.swap(now), stable = mclock::now();
        else if (since(stable) > quiet_ms)
            return true;
    }
    return false;
}

static void tap(KeySym sym) {
    KeyCode code = XKeysymToKeycode(dpy, sym);
    XTestFakeKeyEvent(dpy, code, True, CurrentTime);
    XTestFakeKeyEvent(dpy, code, False, CurrentTime);
    XFlush(dpy);
}

static void type(const char *s) {
    for (; *s; s++) {
        tap(*s == '\n' ? XK_Return : *s == ' ' ? XK_space : KeySym(*s));
        usleep(20000);
    }
}

// Time from a key press to the damage notice after which the window first differs.
static double key_to_pixel(Window w, KeySym key) {
    std::vector<char> before, now;
    if (!grab_window(w, before)) return -1;
    mclock::time_point drawn;
    while (next_damage(0, &drawn)) {
    }
    auto t = mclock::now();
    tap(key);
    while (since(t) < KEY_WAIT_MS) {
        if (!next_damage(KEY_WAIT_MS - since(t), &drawn)) break;
        if (grab_window(w, now) && now != before)
            return std::chrono::duration<double, std::milli>(drawn - t).count();
    }
    return -1;
}

struct terminal {
    const char *name;
    bool kitty;
};

static pid_t start_terminal(const terminal &t, const std::vector<std::string> &program,
                            const std::string &home) {
    std::vector<std::string> argv;
    if (t.kitty)
        argv = {"kitty",
                "--config",
                "NONE",
                "-o",
                "remember_window_size=no",
                "-o",
                "initial_window_width=720",
                "-o",
                "initial_window_height=560",
                "-o",
                "cursor_blink_interval=0"};
    else
        argv = {"xterm",
                "-ti",
                "vt340",
                "-xrm",
                "*decTerminalID: vt340",
                "-xrm",
                "*numColorRegisters: 256",
                "-geometry",
                "110x40",
                "-e"};
    argv.insert(argv.end(), {"env", "-u", "DISPLAY"});
    argv.insert(argv.end(), program.begin(), program.end());
    pid_t pid = fork();
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
        setenv("XDG_CONFIG_HOME", home.c_str(), 1);
        setenv("XDG_CACHE_HOME", home.c_str(), 1);
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 1), dup2(null, 2);
        std::vector<char *> args;
        for (auto &a : argv) args.push_back(const_cast<char *>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    return pid;
}

struct latency {
    double move = -1, clear = -1;
};

// One program in one terminal: the cursor moves (6 and 4 in turn) and the clears (p, a
// step, then the timed space that fills the glyph).
static bool time_keys(const terminal &t, bool editor, const std::string &path,
                      const std::string &home, latency &out) {
    child = start_terminal(t,
                           editor ? std::vector<std::string>{path}
                                  : std::vector<std::string>{path, t.kitty ? "kitty" : "sixel"},
                           home);
    Window w = wait_mapped(child);
    if (!w || !grab_open(w)) {
        std::fprintf(stderr, "measure_term: %s showed no window\n", t.name);
        end_child();
        return false;
    }
    XSetInputFocus(dpy, w, RevertToPointerRoot, CurrentTime);
    XSync(dpy, False);
    settle(w, 500);
    if (editor) type("100\n100\n");
    settle(w, 700);
    watch(w);
    std::vector<double> moves, clears;
    for (int i = 0; i < SAMPLES; i++) {
        moves.push_back(key_to_pixel(w, i % 2 ? XK_4 : XK_6));
        usleep(30000);
    }
    for (int i = 0; editor && i < SAMPLES; i++) {
        tap(XK_p);
        usleep(30000);
        tap(i % 2 ? XK_4 : XK_6);
        settle(w, 150);
        clears.push_back(key_to_pixel(w, XK_space));
        settle(w, 150);
    }
    unwatch();
    tap(XK_q);
    usleep(300000);
    end_child();
    out.move = median(moves);
    out.clear = editor ? median(clears) : out.move;
    return out.move > 0;
}

static int ignore_x_error(Display *, XErrorEvent *) {
    return 0;
}

int main(int argc, char **argv) {
    bool only_bytes = argc > 1 && std::strcmp(argv[1], "--bytes") == 0;
    std::string editor = beside_me("../tessaglyph"), floor = beside_me("tg_term_floor");
    std::printf("Bytes the editor writes (100 x 100 glyph):\n\n");
    std::printf("| terminal | scale | first screen | cursor move | put | clear 100 x 100 | "
                "picker move |\n|---|---|---|---|---|---|---|\n");
    for (const fake_terminal &t : FAKES)
        for (int scale = 1; scale <= 2; scale++) bytes_for(t, scale, editor);
    if (only_bytes) return 0;

    for (int sig : {SIGINT, SIGTERM, SIGHUP}) signal(sig, end_all);
    if (!xvfb_start()) {
        std::fprintf(stderr, "measure_term: no Xvfb\n");
        return 1;
    }
    dpy = XOpenDisplay(nullptr);
    int error_base;
    if (!dpy || !XDamageQueryExtension(dpy, &damage_base, &error_base)) {
        std::fprintf(stderr, "measure_term: no X display with DAMAGE\n");
        return 1;
    }
    XSetErrorHandler(ignore_x_error);
    root = DefaultRootWindow(dpy);
    XSelectInput(dpy, root, SubstructureNotifyMask);
    char home[] = "/tmp/tg-bench-term-XXXXXX";
    if (!mkdtemp(home)) return 1;

    std::printf("\nKey press to first pixel change, medians of %d (editor: 100 x 100 glyph, "
                "scale 1):\n\n| terminal | cursor move | clear 100 x 100 | floor: one cell, one "
                "image | move / floor |\n|---|---|---|---|---|\n",
                SAMPLES);
    const terminal terms[] = {{"xterm (sixel)", false}, {"kitty", true}};
    bool ok = true;
    for (const terminal &t : terms) {
        latency e, f;
        bool got = time_keys(t, true, editor, home, e) && time_keys(t, false, floor, home, f);
        ok = ok && got;
        std::printf("| %s | %.2f ms | %.2f ms | %.2f ms | %.2f |\n", t.name, e.move, e.clear,
                    f.move, f.move > 0 ? e.move / f.move : -1.0);
        std::fflush(stdout);
    }
    std::string rm = std::string("rm -rf ") + home;
    if (std::system(rm.c_str()) != 0) ok = false;
    xvfb_stop();
    return ok ? 0 : 1;
}
