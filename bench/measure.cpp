// Measures the editor, a raw Xlib + MIT-SHM program and a bare SDL2 program from outside,
// at every start-up scale: launch to the settled first frame, peak memory, key to first
// pixel change (a cursor move, and a clear of a drawn glyph), idle CPU.
//
// Each scale has a screen of its own (private Xvfbs, or the displays TG_BENCH_DISPLAY
// names). Launch runs from fork (the editor's size answer already waits in its stdin pipe)
// to the damage notice after which the window shows the frame that a first, calibrating run
// settled on. A key is an XTEST press, timed to the damage notice after which the pixels it
// must change have changed. Before each clear the editor draws a diagonal across its whole
// 100 x 100 glyph, so the clear changes the whole glyph band. Memory is VmHWM, idle CPU the
// utime+stime ticks over a few seconds with no input (calibrating runs only). Runs take
// turns: every round goes through each scale, and through the three programs in an order
// that moves on from round to round.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xdamage.h>
#include <X11/keysym.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <initializer_list>
#include <poll.h>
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

constexpr int MOVES_PER_RUN = 16; /* 6 and 4 in turn: the cursor ends where it began */
constexpr int CLEARS_PER_RUN = 4; /* each after a diagonal drawn across the glyph */
constexpr double IDLE_SECONDS = 3.0;
constexpr int WAIT_MS = 10000; /* longest wait for a window or a frame */
constexpr int KEY_WAIT_MS = 2000;
constexpr int QUIET_MS = 30; /* no drawing for this long: the keys sent are all done */
constexpr int GLYPH = 100;   /* the editor's glyph is GLYPH x GLYPH */

struct area {
    int x, y, w, h; /* in the 640 x 480 screen */
};
/* the first two cursor cells: a move must change them in every program */
static const std::vector<area> move_probe = {{131, 1, 8, 3}};
/* a clear after a diagonal: cells (1, 1) and (98, 98), and their preview pixels */
static const std::vector<area> clear_probe = {
    {135, 5, 3, 3}, {131 + 4 * 98, 1 + 4 * 98, 3, 3}, {535, 3, 1, 1}, {534 + 98, 2 + 98, 1, 1}};

struct program {
    const char *name;
    std::string path;
    const char *input; /* what standard input holds from the start */
    const char *title;
    bool draws;                             /* the editor: draws a glyph before each clear */
    std::vector<std::vector<char>> settled; /* the settled first frame, per screen */
    std::vector<double> idle;               /* idle CPU, per screen, from its calibration */
};

struct sample {
    double mapped_ms = -1; /* launch to the window mapped */
    double launch_ms = -1;
    double hwm_mb = -1;
    std::vector<double> move_ms, clear_first_ms, clear_all_ms;
    int window_scale = 0;
    int threads = 0;
};

// One display measured on, with its own connection.
struct screen {
    bench_display d;
    Display *dpy;
    Window root;
    int damage_base; /* the first XDamage event code */
    struct {         /* whole-window grabs through shared memory, cheap enough to poll */
        XImage *image;
        XShmSegmentInfo shm;
        int w, h;
    } grab;
};

static screen *scr;   /* the screen in use */
static Damage damage; /* on the window being measured */
static pid_t child;   /* the program under measurement, 0 when none */

static double since(mclock::time_point t) {
    return std::chrono::duration<double, std::milli>(mclock::now() - t).count();
}

static double ms_between(mclock::time_point a, mclock::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
}

static void end_child() {
    if (child <= 0) return;
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    child = 0;
}

static void end_all(int sig) {
    end_child();
    xvfb_stop_all();
    signal(sig, SIG_DFL);
    raise(sig);
}

static const char *editor_file; /* --file: the editor opens this glyph file instead */

// Starts the program on the screen in use, its input waiting in a pipe, output discarded.
// vfork: the child does not copy this process's page tables, which hold large frames.
static pid_t launch(const program &p) {
    int in[2];
    if (pipe(in) != 0) return -1;
    if (write(in[1], p.input, std::strlen(p.input)) < 0) return -1;
    setenv("DISPLAY", scr->d.name.c_str(), 1);
    int null = open("/dev/null", O_WRONLY);
    const char *path = p.path.c_str();
    const char *file = p.draws ? editor_file : nullptr;
    pid_t pid = vfork();
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        dup2(in[0], 0);
        dup2(null, 1), dup2(null, 2);
        execl(path, path, file, (char *)nullptr);
        _exit(127);
    }
    close(null);
    close(in[0]);
    close(in[1]);
    return pid;
}

static long window_pid(Window w) {
    Atom pid_atom = XInternAtom(scr->dpy, "_NET_WM_PID", False), type;
    int format;
    unsigned long n, left;
    unsigned char *data = nullptr;
    long pid = -1;
    if (XGetWindowProperty(scr->dpy, w, pid_atom, 0, 1, False, XA_CARDINAL, &type, &format, &n,
                           &left, &data) == Success &&
        data && n == 1)
        pid = long(*reinterpret_cast<unsigned long *>(data));
    if (data) XFree(data);
    return pid;
}

static bool titled(Window w, const char *title) {
    char *name = nullptr;
    bool ok = XFetchName(scr->dpy, w, &name) && name && std::strcmp(name, title) == 0;
    if (name) XFree(name);
    return ok;
}

// The windows made on the root since the launch, each with a damage watch from the start,
// so that the first drawing into the one that turns out to be the program's is seen.
struct watch {
    Window w;
    Damage damage;
    bool drawn; /* a damage notice came */
    mclock::time_point drawn_at;
};
static std::vector<watch> watches;

static void damage_noticed(const XEvent &e) {
    const auto &d = reinterpret_cast<const XDamageNotifyEvent &>(e);
    for (watch &w : watches)
        if (w.damage == d.damage) {
            w.drawn = true, w.drawn_at = mclock::now();
            XDamageSubtract(scr->dpy, w.damage, None, None);
        }
}

// Waits for the program's top-level window to be mapped; 0 if it is not within the limit.
// Windows made on the root are watched themselves too, for a window manager that frames them.
static Window wait_mapped(const program &p, pid_t pid, mclock::time_point start) {
    watches.clear();
    while (since(start) < WAIT_MS) {
        while (XPending(scr->dpy)) {
            XEvent e;
            XNextEvent(scr->dpy, &e);
            if (e.type == scr->damage_base + XDamageNotify) damage_noticed(e);
            if (e.type == CreateNotify && e.xcreatewindow.parent == scr->root) {
                Window w = e.xcreatewindow.window;
                XSelectInput(scr->dpy, w, StructureNotifyMask);
                watches.push_back(
                    {w, XDamageCreate(scr->dpy, w, XDamageReportNonEmpty), false, {}});
            }
            if (e.type != MapNotify) continue;
            Window w = e.xmap.window;
            if (window_pid(w) == pid && titled(w, p.title)) return w;
        }
        struct pollfd f = {ConnectionNumber(scr->dpy), POLLIN, 0};
        poll(&f, 1, 5);
        if (waitpid(pid, nullptr, WNOHANG) == pid) {
            child = 0;
            return 0;
        }
    }
    return 0;
}

// Keeps the damage watch of window w, the program's, and ends the others; the time of a
// damage notice already seen on it goes to drawn_at.
static Damage keep_watch(Window w, mclock::time_point *drawn_at, bool *drawn) {
    Damage kept = 0;
    *drawn = false;
    for (const watch &x : watches) {
        if (x.w != w) {
            XDamageDestroy(scr->dpy, x.damage);
            continue;
        }
        kept = x.damage, *drawn = x.drawn, *drawn_at = x.drawn_at;
    }
    watches.clear();
    if (!kept) kept = XDamageCreate(scr->dpy, w, XDamageReportNonEmpty);
    return kept;
}

static bool grab_open(Window w) {
    auto &g = scr->grab;
    XWindowAttributes a;
    if (!XGetWindowAttributes(scr->dpy, w, &a)) return false;
    if (g.image && g.w == a.width && g.h == a.height) return true;
    if (g.image) {
        XShmDetach(scr->dpy, &g.shm);
        XDestroyImage(g.image);
        shmdt(g.shm.shmaddr);
    }
    g.w = a.width, g.h = a.height;
    g.image = XShmCreateImage(scr->dpy, a.visual, unsigned(a.depth), ZPixmap, nullptr, &g.shm,
                              unsigned(a.width), unsigned(a.height));
    if (!g.image) return false;
    g.shm.shmid = shmget(IPC_PRIVATE, size_t(g.image->bytes_per_line) * a.height, IPC_CREAT | 0600);
    g.shm.shmaddr = g.image->data = static_cast<char *>(shmat(g.shm.shmid, nullptr, 0));
    g.shm.readOnly = False;
    XShmAttach(scr->dpy, &g.shm);
    XSync(scr->dpy, False);
    shmctl(g.shm.shmid, IPC_RMID, nullptr); /* freed when both sides detach */
    return true;
}

static bool grab_window(Window w, std::vector<char> &out) {
    auto &g = scr->grab;
    if (!XShmGetImage(scr->dpy, w, g.image, 0, 0, AllPlanes)) return false;
    size_t n = size_t(g.image->bytes_per_line) * g.h;
    out.assign(g.image->data, g.image->data + n);
    return true;
}

static bool grab_matches(Window w, const std::vector<char> &want) {
    auto &g = scr->grab;
    if (!XShmGetImage(scr->dpy, w, g.image, 0, 0, AllPlanes)) return false;
    size_t n = size_t(g.image->bytes_per_line) * g.h;
    return want.size() == n && std::memcmp(g.image->data, want.data(), n) == 0;
}

// A cheap first look before a whole grab: a few rows of the window against the frame's.
static bool rows_match(Window w, const std::vector<char> &want) {
    auto &g = scr->grab;
    size_t bpl = size_t(g.image->bytes_per_line);
    for (int y : {g.h / 240, g.h / 4, g.h / 2, g.h - 1 - g.h / 48}) {
        XImage *im = XGetImage(scr->dpy, w, 0, y, unsigned(g.w), 1, AllPlanes, ZPixmap);
        if (!im) return false;
        size_t at = size_t(y) * bpl;
        bool same = want.size() >= at + bpl && size_t(im->bytes_per_line) == bpl &&
                    std::memcmp(im->data, want.data() + at, bpl) == 0;
        XDestroyImage(im);
        if (!same) return false;
    }
    return true;
}

static bool frame_matches(Window w, const std::vector<char> &want) {
    return rows_match(w, want) && grab_matches(w, want);
}

// Calibration: the frame the window settles on (unchanged for half a second).
static bool learn_settled(Window w, std::vector<char> &frame) {
    std::vector<char> now;
    auto stable = mclock::now(), start = stable;
    if (!grab_window(w, frame)) return false;
    while (since(start) < WAIT_MS) {
        usleep(20000);
        if (!grab_window(w, now)) return false;
        if (now != frame) {
            frame.swap(now);
            stable = mclock::now();
        } else if (since(stable) > 500) {
            return true;
        }
    }
    return false;
}

// Waits for the window's next damage, that is for the program to draw into it; the time
// the notice arrived goes to when. False if none comes within ms.
static bool next_damage(double ms, mclock::time_point *when) {
    auto start = mclock::now();
    for (;;) {
        while (XPending(scr->dpy)) {
            XEvent e;
            XNextEvent(scr->dpy, &e);
            if (e.type != scr->damage_base + XDamageNotify ||
                reinterpret_cast<XDamageNotifyEvent &>(e).damage != damage)
                continue;
            *when = mclock::now();
            XDamageSubtract(scr->dpy, damage, None, None);
            return true;
        }
        double left = ms - since(start);
        if (left <= 0) return false;
        struct pollfd f = {ConnectionNumber(scr->dpy), POLLIN, 0};
        poll(&f, 1, int(left) + 1);
    }
}

static void forget_damage() {
    mclock::time_point t;
    while (next_damage(0, &t)) {
    }
}

// Waits until the window has not been drawn into for QUIET_MS; false if that takes too long.
static bool wait_quiet() {
    auto start = mclock::now();
    mclock::time_point t;
    while (since(start) < WAIT_MS)
        if (!next_damage(QUIET_MS, &t)) return true;
    return false;
}

// The time the settled frame was drawn: the damage notice after which the window shows it
// (one that came while the window was being found counts, from drawn_at).
static bool wait_settled(Window w, const std::vector<char> &frame, bool drawn,
                         mclock::time_point *when) {
    if (frame_matches(w, frame)) {
        if (!drawn) { /* the window was drawn before it could be watched: an upper bound */
            std::fprintf(stderr, "measure: no damage notice seen for the first frame\n");
            *when = mclock::now();
        }
        return true;
    }
    auto start = mclock::now();
    while (since(start) < WAIT_MS)
        if (next_damage(WAIT_MS - since(start), when) && frame_matches(w, frame)) return true;
    return false;
}

// Where the window shows the 640 x 480 screen: its integer scale and the letterbox offset.
struct placing {
    int k, ox, oy;
};

static placing place(Window w) {
    XWindowAttributes a;
    if (!XGetWindowAttributes(scr->dpy, w, &a)) return {1, 0, 0};
    int k = std::max(1, std::min(a.width / 640, a.height / 480));
    return {k, (a.width - 640 * k) / 2, (a.height - 480 * k) / 2};
}

// The window pixels that show screen area r.
static std::vector<char> probe(Window w, const placing &p, const area &r) {
    std::vector<char> px;
    XImage *im = XGetImage(scr->dpy, w, p.ox + r.x * p.k, p.oy + r.y * p.k, unsigned(r.w * p.k),
                           unsigned(r.h * p.k), AllPlanes, ZPixmap);
    if (!im) return px;
    px.assign(im->data, im->data + size_t(im->bytes_per_line) * im->height);
    XDestroyImage(im);
    return px;
}

static void tap(KeySym sym, bool press) {
    XTestFakeKeyEvent(scr->dpy, XKeysymToKeycode(scr->dpy, sym), press, CurrentTime);
}

static void type(KeySym sym) {
    tap(sym, true);
    tap(sym, false);
}

// Time from a key press to the damage notice after which the first of the probed areas
// has changed (first), and to the one after which all of them have (all); -1 for what
// did not change.
static void key_to_pixels(Window w, KeySym key, const std::vector<area> &areas, double *first,
                          double *all) {
    placing p = place(w);
    std::vector<std::vector<char>> before;
    for (const area &a : areas) before.push_back(probe(w, p, a));
    std::vector<bool> changed(areas.size(), false);
    size_t nchanged = 0;
    *first = *all = -1;
    forget_damage();
    auto t = mclock::now();
    tap(key, true);
    XFlush(scr->dpy);
    mclock::time_point drawn;
    while (nchanged < areas.size() && since(t) < KEY_WAIT_MS) {
        if (!next_damage(KEY_WAIT_MS - since(t), &drawn)) break;
        for (size_t i = 0; i < areas.size(); i++) {
            if (changed[i]) continue;
            std::vector<char> now = probe(w, p, areas[i]);
            if (now.empty() || now == before[i]) continue;
            changed[i] = true;
            if (nchanged++ == 0) *first = ms_between(t, drawn);
        }
    }
    if (nchanged == areas.size()) *all = ms_between(t, drawn);
    tap(key, false);
    XFlush(scr->dpy);
    usleep(30000);
}

// The editor's drawing colour, picked once a run: c, down one swatch to colour 1, space.
static bool pick_drawing_colour() {
    for (KeySym k : {XK_c, XK_2, XK_space}) type(k);
    XFlush(scr->dpy);
    return wait_quiet();
}

// A diagonal across the whole glyph, from the corner the cursor is at to the opposite one:
// space, move, ... space. The clear that follows changes the whole glyph band.
static bool draw_diagonal(Window w, bool forward) {
    placing p = place(w);
    int end = forward ? GLYPH - 1 : 0;
    area last = {534 + end, 2 + end, 1, 1}; /* the preview pixel the last space sets */
    std::vector<char> before = probe(w, p, last);
    for (int i = 0; i < GLYPH - 1; i++) type(XK_space), type(forward ? XK_3 : XK_7);
    type(XK_space);
    XFlush(scr->dpy);
    auto start = mclock::now();
    mclock::time_point t;
    while (since(start) < WAIT_MS && probe(w, p, last) == before) next_damage(50, &t);
    return probe(w, p, last) != before && wait_quiet();
}

static double idle_cpu(pid_t pid) {
    usleep(200000);
    long t0 = cpu_ticks(pid);
    usleep(useconds_t(IDLE_SECONDS * 1e6));
    long t1 = cpu_ticks(pid);
    return t0 < 0 || t1 < 0 ? -1 : 100.0 * double(t1 - t0) / sysconf(_SC_CLK_TCK) / IDLE_SECONDS;
}

static void focus(Window w) {
    XSetInputFocus(scr->dpy, w, RevertToPointerRoot, CurrentTime);
    XSync(scr->dpy, False);
    usleep(50000);
}

// Ends the run with q, as a user would; a program that does not stop is killed.
static void quit(pid_t pid) {
    type(XK_q);
    XFlush(scr->dpy);
    auto t = mclock::now();
    while (since(t) < 2000 && waitpid(pid, nullptr, WNOHANG) == 0) usleep(5000);
    if (waitpid(pid, nullptr, WNOHANG) == 0) {
        std::fprintf(stderr, "measure: pid %d did not end on q, killed\n", int(pid));
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    child = 0;
}

// The keys of a run: moves, then clears, each clear of a drawn glyph for the editor.
static bool measure_keys(const program &p, Window w, sample &s) {
    double first, all;
    for (int i = 0; i < MOVES_PER_RUN; i++) {
        key_to_pixels(w, i % 2 ? XK_4 : XK_6, move_probe, &first, &all);
        s.move_ms.push_back(first);
    }
    if (p.draws && !pick_drawing_colour()) return false;
    for (int i = 0; i < CLEARS_PER_RUN; i++) {
        if (p.draws && !draw_diagonal(w, i % 2 == 0)) {
            std::fprintf(stderr, "measure: %s did not draw the diagonal\n", p.name);
            return false;
        }
        key_to_pixels(w, XK_d, clear_probe, &first, &all);
        s.clear_first_ms.push_back(first);
        s.clear_all_ms.push_back(all);
    }
    return true;
}

// One run of one program on the screen in use: everything measured, then q. The
// calibrating run learns the settled frame and the idle CPU instead of timing.
static bool measure_run(program &p, size_t si, bool calibrate, sample &s) {
    auto start = mclock::now();
    child = launch(p);
    if (child < 0) return false;
    Window w = wait_mapped(p, child, start);
    if (!w || !grab_open(w)) {
        std::fprintf(stderr, "measure: %s showed no window on %s\n", p.name, scr->d.name.c_str());
        end_child();
        return false;
    }
    s.mapped_ms = since(start);
    mclock::time_point shown_at = mclock::now();
    bool drawn;
    damage = keep_watch(w, &shown_at, &drawn);
    XSync(scr->dpy, False);
    for (mclock::time_point t; next_damage(0, &t);) shown_at = t, drawn = true; /* queued */
    bool shown = calibrate ? learn_settled(w, p.settled[si])
                           : wait_settled(w, p.settled[si], drawn, &shown_at);
    if (!shown) {
        std::fprintf(stderr, "measure: %s never showed its settled frame\n", p.name);
        end_child();
        return false;
    }
    s.launch_ms = ms_between(start, shown_at);
    s.window_scale = place(w).k;
    focus(w);
    if (calibrate) {
        p.idle[si] = idle_cpu(child);
        quit(child);
        return true;
    }
    if (!measure_keys(p, w, s)) {
        end_child();
        return false;
    }
    s.hwm_mb = std::atof(status_field(child, "VmHWM").c_str()) / 1024.0;
    s.threads = std::atoi(status_field(child, "Threads").c_str());
    quit(child);
    return true; /* the damage watch went with the window */
}

struct figures {
    double launch, hwm, first_key, move, clear_first, clear_all, idle;
    int threads, keys_lost, scale;
};

static void keep(const std::vector<double> &from, std::vector<double> &to, int &lost) {
    for (double k : from) k >= 0 ? to.push_back(k) : void(lost++);
}

static figures summarise(const std::vector<sample> &runs, double idle) {
    std::vector<double> launch, hwm, first_key, move, first, all;
    figures f = {};
    for (const auto &s : runs) {
        launch.push_back(s.launch_ms);
        hwm.push_back(s.hwm_mb);
        f.threads = std::max(f.threads, s.threads);
        f.scale = s.window_scale;
        /* the first key of a run apart: it may load what later keys find ready */
        keep({s.move_ms.begin(), s.move_ms.begin() + 1}, first_key, f.keys_lost);
        keep({s.move_ms.begin() + 1, s.move_ms.end()}, move, f.keys_lost);
        keep(s.clear_first_ms, first, f.keys_lost);
        keep(s.clear_all_ms, all, f.keys_lost);
    }
    f.launch = median(launch), f.hwm = median(hwm), f.move = median(move);
    f.first_key = median(first_key);
    f.clear_first = median(first), f.clear_all = median(all), f.idle = idle;
    return f;
}

// A window that went away mid-request is no reason to stop.
static int ignore_x_error(Display *, XErrorEvent *) {
    return 0;
}

static std::string cpu_model() {
    FILE *f = std::fopen("/proc/cpuinfo", "r");
    if (!f) return "?";
    char line[256];
    std::string model = "?";
    while (std::fgets(line, sizeof line, f))
        if (std::strncmp(line, "model name", 10) == 0 && std::strchr(line, ':')) {
            model = std::strchr(line, ':') + 2;
            model.erase(model.find_last_not_of("\n") + 1);
            break;
        }
    std::fclose(f);
    return model;
}

static bool open_screen(screen &s) {
    s.dpy = XOpenDisplay(s.d.name.c_str());
    int ev, er, maj, min, damage_error;
    if (!s.dpy || !XTestQueryExtension(s.dpy, &ev, &er, &maj, &min) || !XShmQueryExtension(s.dpy) ||
        !XDamageQueryExtension(s.dpy, &s.damage_base, &damage_error)) {
        std::fprintf(stderr, "measure: %s has no XTEST, MIT-SHM and DAMAGE\n", s.d.name.c_str());
        return false;
    }
    s.root = DefaultRootWindow(s.dpy);
    XSelectInput(s.dpy, s.root, SubstructureNotifyMask);
    return true;
}

enum { EDITOR, RAW_X11, BARE_SDL, PROGRAMS };

static void print_ratio(const char *what, double ed, double base, double goal) {
    double r = base > 0 && ed >= 0 ? ed / base : -1;
    if (goal > 0)
        std::printf("  %-28s %6.2f x  (goal <= %.1f x: %s)\n", what, r, goal,
                    r >= 0 && r <= goal ? "met" : "MISSED");
    else
        std::printf("  %-28s %6.2f x\n", what, r);
}

// The figures of one scale, and how the editor stands against each baseline.
static bool report_scale(const screen &s, program *const progs[], const figures f[]) {
    std::printf("\nScale %d: %s, %d x %d screen (windows at scale %d, %d, %d)\n", s.d.scale,
                s.d.name.c_str(), s.d.w, s.d.h, f[EDITOR].scale, f[RAW_X11].scale,
                f[BARE_SDL].scale);
    std::printf("%-12s %10s %9s %11s %12s %13s %13s %9s %8s\n", "", "launch ms", "VmHWM MB",
                "1st key ms", "move key ms", "clear 1st ms", "clear all ms", "idle CPU", "threads");
    for (int k = 0; k < PROGRAMS; k++)
        std::printf("%-12s %10.1f %9.1f %11.2f %12.2f %13.2f %13.2f %8.1f%% %8d\n", progs[k]->name,
                    f[k].launch, f[k].hwm, f[k].first_key, f[k].move, f[k].clear_first,
                    f[k].clear_all, f[k].idle, f[k].threads);
    const figures &e = f[EDITOR], &x = f[RAW_X11], &b = f[BARE_SDL];
    std::printf("tessaglyph against raw Xlib:\n");
    print_ratio("launch", e.launch, x.launch, 2.0);
    print_ratio("peak memory", e.hwm, x.hwm, 1.5);
    print_ratio("key to pixel, move", e.move, x.move, 1.2);
    print_ratio("key to pixel, clear (first)", e.clear_first, x.clear_first, 1.2);
    print_ratio("key to pixel, clear (all)", e.clear_all, x.clear_all, 0);
    print_ratio("key to pixel, a run's 1st key", e.first_key, x.first_key, 0);
    std::printf("tessaglyph against bare SDL2:\n");
    print_ratio("launch", e.launch, b.launch, 0);
    print_ratio("peak memory", e.hwm, b.hwm, 0);
    print_ratio("key to pixel, move", e.move, b.move, 0);
    print_ratio("key to pixel, clear (first)", e.clear_first, b.clear_first, 0);
    print_ratio("key to pixel, a run's 1st key", e.first_key, b.first_key, 0);
    auto ok_ratio = [](double ed, double base, double goal) {
        return ed >= 0 && base > 0 && ed <= goal * base;
    };
    bool ok = ok_ratio(e.launch, x.launch, 2.0) && ok_ratio(e.hwm, x.hwm, 1.5) &&
              ok_ratio(e.move, x.move, 1.2) && ok_ratio(e.clear_first, x.clear_first, 1.2);
    if (e.idle != 0) std::printf("  MISSED: the editor used CPU while idle\n"), ok = false;
    if (e.scale != s.d.scale)
        std::printf("  NOTE: the editor took scale %d, not %d\n", e.scale, s.d.scale);
    for (int k = 0; k < PROGRAMS; k++)
        if (f[k].keys_lost) {
            std::printf("  MISSED: %s: %d keys changed nothing on screen\n", progs[k]->name,
                        f[k].keys_lost);
            ok = false;
        }
    return ok;
}

// Each figure of each program, scale by scale, and the last scale against the first.
static void report_growth(const std::vector<screen> &screens, program *const progs[],
                          const std::vector<std::array<figures, PROGRAMS>> &f) {
    static const struct {
        const char *what;
        double figures::*field;
    } rows[] = {{"launch ms", &figures::launch},         {"VmHWM MB", &figures::hwm},
                {"1st key ms", &figures::first_key},     {"move key ms", &figures::move},
                {"clear 1st ms", &figures::clear_first}, {"clear all ms", &figures::clear_all}};
    std::printf("\nWith the scale:\n%-26s", "");
    for (const auto &s : screens) std::printf(" %9s%-2d", "scale ", s.d.scale);
    std::printf(" %10s\n", "last/first");
    for (const auto &row : rows)
        for (int k = 0; k < PROGRAMS; k++) {
            std::printf("%-12s %-13s", progs[k]->name, row.what);
            for (size_t i = 0; i < screens.size(); i++) std::printf(" %11.2f", f[i][k].*row.field);
            double a = f.front()[k].*row.field, z = f.back()[k].*row.field;
            std::printf(" %9.2f x\n", a > 0 ? z / a : -1);
        }
}

int main(int argc, char **argv) {
    int runs = 9;
    program ed = {
        "tessaglyph", beside_me("../tessaglyph"), "100 100\n", "Tessaglyph", true, {}, {}};
    program raw = {"raw Xlib", beside_me("tg_baseline_x11"), "", "Baseline X11", false, {}, {}};
    program sdl = {"bare SDL2", beside_me("tg_baseline_sdl"), "", "Baseline SDL2", false, {}, {}};
    for (int i = 1; i < argc; i++) {
        if (!std::strcmp(argv[i], "--runs") && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
        else if (!std::strcmp(argv[i], "--editor") && i + 1 < argc)
            ed.path = argv[++i];
        else if (!std::strcmp(argv[i], "--file") && i + 1 < argc)
            editor_file = argv[++i]; /* a 100 x 100 PNG, read and drawn at the start */
        else {
            std::fprintf(stderr, "usage: %s [--runs N] [--editor PATH] [--file PNG]\n", argv[0]);
            return 2;
        }
    }
    std::string why;
    std::vector<bench_display> displays = bench_displays(why);
    if (displays.empty()) {
        std::fprintf(stderr, "measure: %s\n", why.c_str());
        return 1;
    }
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) signal(sig, end_all);
    unsetenv("SDL_VIDEODRIVER");
    unsetenv("WAYLAND_DISPLAY"); /* the X11 window, on the screen chosen */
    std::vector<screen> screens;
    for (const auto &d : displays) {
        screens.push_back({d, nullptr, 0, 0, {}});
        if (!open_screen(screens.back())) return 1;
    }
    XSetErrorHandler(ignore_x_error);

    program *progs[PROGRAMS] = {&ed, &raw, &sdl};
    for (program *p : progs) p->settled.resize(screens.size()), p->idle.resize(screens.size());
    std::vector<std::array<std::vector<sample>, PROGRAMS>> results(screens.size());
    for (size_t si = 0; si < screens.size(); si++) {
        scr = &screens[si];
        for (program *p : progs) {
            sample s;
            if (!measure_run(*p, si, true, s)) return 1;
        }
    }
    for (int r = 0; r < runs; r++)
        for (size_t si = 0; si < screens.size(); si++) {
            scr = &screens[si];
            for (int j = 0; j < PROGRAMS; j++) {
                int k = (r + j) % PROGRAMS; /* which goes first moves on each round */
                sample s;
                if (!measure_run(*progs[k], si, false, s)) return 1;
                std::printf("run %d scale %d %-10s launch %6.1f ms, moves %5.2f ms, clears %5.2f / "
                            "%5.2f ms, %5.1f MB\n",
                            r + 1, scr->d.scale, progs[k]->name, s.launch_ms, median(s.move_ms),
                            median(s.clear_first_ms), median(s.clear_all_ms), s.hwm_mb);
                std::fflush(stdout);
                results[si][k].push_back(s);
            }
        }

    std::printf("\nMedians of %d runs each (%d moves and %d clears a run; the editor's glyph "
                "%d x %d,\nits size answered through a pipe; a diagonal drawn across it before "
                "each clear),\n%ld cores, %s, load average %s at the end.\n",
                runs, MOVES_PER_RUN, CLEARS_PER_RUN, GLYPH, GLYPH, sysconf(_SC_NPROCESSORS_ONLN),
                cpu_model().c_str(), load_average().c_str());
    bool ok = true;
    std::vector<std::array<figures, PROGRAMS>> f(screens.size());
    for (size_t si = 0; si < screens.size(); si++) {
        for (int k = 0; k < PROGRAMS; k++) f[si][k] = summarise(results[si][k], progs[k]->idle[si]);
        ok &= report_scale(screens[si], progs, f[si].data());
    }
    if (screens.size() > 1) report_growth(screens, progs, f);
    for (auto &s : screens) XCloseDisplay(s.dpy);
    xvfb_stop_all();
    return ok ? 0 : 1;
}
