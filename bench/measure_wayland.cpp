// Measures the editor under Wayland beside a raw wl_shm client, from outside: weston with its
// X11 backend (kiosk shell, pixman) in a private Xvfb, each program with no X display.
//
// Launch runs from fork (the size answer already waiting in stdin) to the damage notice on
// weston's X window after which it shows the frame that a first, calibrating run settled on.
// A key is an XTEST press of 6 or 4, timed to the damage notice after which weston's window
// differs from before the key. A burst is 256 moves sent at once (left, then a snake over
// the 16 x 16 grid), timed from the first to the damage notice after which the window shows
// the frame the calibrating run ended the burst on: its rate is keys drained a second.
// weston repaints its output on its own clock, which adds up to a frame to every figure,
// alike for all. Memory is VmHWM, idle CPU the utime+stime ticks over a few seconds with no
// input. The programs take turns, run after run.
//
// "tessaglyph" is the editor in its own Wayland window; "raw wl_shm" the least client of that
// kind (bench/baseline_wayland.cpp), moving a marked cell over a 16 x 16 grid as the editor
// moves its cursor. With --sdl also "tessaglyph (SDL)", the editor's SDL room through SDL's
// Wayland driver and SDL's framebuffer, and "bare SDL", the bare SDL program on the same path.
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
#include <dirent.h>
#include <fcntl.h>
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

constexpr int OUT_W = 800, OUT_H = 600; /* weston's output */
constexpr const char *SOCKET = "tg-bench-wayland";
constexpr int KEYS_PER_RUN = 5;
constexpr double IDLE_SECONDS = 3.0;
constexpr int WAIT_MS = 20000; /* longest wait for a frame */
constexpr int KEY_WAIT_MS = 2000;

struct program {
    const char *name;
    std::string path;
    const char *input;             /* what standard input holds from the start */
    std::vector<std::string> env;  /* NAME=value entries more */
    std::vector<char> settled;     /* the settled output, from the calibration run */
    std::vector<char> after_burst; /* the output after the burst, from the calibration run */
};

struct sample {
    double launch_ms = -1;
    double hwm_mb = -1;
    std::vector<double> key_ms;
    double idle_cpu = -1; /* percent of one core */
    double drain = -1;    /* keys a second through the burst */
    int threads = 0;
};

static Display *dpy;
static Window out; /* weston's X window: its output */
static int damage_base;
static Damage damage;
static pid_t weston, child;
static std::string runtime_dir;

static double since(mclock::time_point t) {
    return std::chrono::duration<double, std::milli>(mclock::now() - t).count();
}

static void end_pid(pid_t &pid) {
    if (pid <= 0) return;
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    pid = 0;
}

static void remove_runtime_dir() {
    if (runtime_dir.empty()) return;
    if (DIR *d = opendir(runtime_dir.c_str())) {
        while (dirent *e = readdir(d))
            if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, ".."))
                unlink((runtime_dir + "/" + e->d_name).c_str());
        closedir(d);
    }
    rmdir(runtime_dir.c_str());
    runtime_dir.clear();
}

static void end_all() {
    end_pid(child);
    end_pid(weston);
    remove_runtime_dir();
    xvfb_stop();
}

static void end_on_signal(int sig) {
    end_all();
    signal(sig, SIG_DFL);
    raise(sig);
}

static pid_t spawn(const std::vector<std::string> &argv, const std::vector<std::string> &env,
                   const char *input) {
    int in[2];
    if (pipe(in) != 0) return -1;
    if (input && write(in[1], input, std::strlen(input)) < 0) return -1;
    pid_t pid = fork();
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        dup2(in[0], 0);
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 1), dup2(null, 2);
        close(in[0]), close(in[1]);
        std::vector<char *> a, e;
        for (const auto &s : argv) a.push_back(const_cast<char *>(s.c_str()));
        for (const auto &s : env) e.push_back(const_cast<char *>(s.c_str()));
        a.push_back(nullptr), e.push_back(nullptr);
        execvpe(a[0], a.data(), e.data());
        _exit(127);
    }
    close(in[0]);
    close(in[1]);
    return pid;
}

/* this process's environment with the named entries replaced or, given no '=', dropped */
static std::vector<std::string> env_with(const std::vector<std::string> &changes) {
    extern char **environ;
    std::vector<std::string> env;
    for (char **e = environ; *e; e++) {
        bool keep = true;
        for (const auto &c : changes) {
            std::string name = c.substr(0, c.find('=')) + "=";
            keep = keep && std::strncmp(*e, name.c_str(), name.size()) != 0;
        }
        if (keep) env.push_back(*e);
    }
    for (const auto &c : changes)
        if (c.find('=') != std::string::npos) env.push_back(c);
    return env;
}

static bool is_weston(Window w) {
    XClassHint h = {};
    if (!XGetClassHint(dpy, w, &h)) return false;
    bool yes = h.res_class && std::strcmp(h.res_class, "Weston Compositor") == 0;
    XFree(h.res_name);
    XFree(h.res_class);
    return yes;
}

static Window find_weston_window() {
    Window root = DefaultRootWindow(dpy), parent, *kids = nullptr, found = 0;
    unsigned n = 0;
    if (!XQueryTree(dpy, root, &root, &parent, &kids, &n)) return 0;
    for (unsigned i = 0; i < n && !found; i++) {
        XWindowAttributes a;
        if (XGetWindowAttributes(dpy, kids[i], &a) && a.map_state == IsViewable &&
            is_weston(kids[i]))
            found = kids[i];
    }
    if (kids) XFree(kids);
    return found;
}

// weston in the Xvfb, on a private runtime dir; its window found, pointed into and focused.
static bool start_weston() {
    char dir[] = "/tmp/tg-bench-wayland-XXXXXX";
    if (!mkdtemp(dir)) return false;
    runtime_dir = dir;
    weston = spawn({"weston", "--backend=x11-backend.so", "--use-pixman",
                    "--width=" + std::to_string(OUT_W), "--height=" + std::to_string(OUT_H),
                    std::string("--socket=") + SOCKET, "--no-config", "--idle-time=0",
                    "--shell=kiosk-shell.so", "--log=" + runtime_dir + "/weston.log"},
                   env_with({"XDG_RUNTIME_DIR=" + runtime_dir}), nullptr);
    std::string socket = runtime_dir + "/" + SOCKET;
    auto start = mclock::now();
    while (since(start) < WAIT_MS) {
        if (waitpid(weston, nullptr, WNOHANG) == weston) {
            weston = 0;
            return false;
        }
        if (access(socket.c_str(), F_OK) == 0 && (out = find_weston_window())) break;
        usleep(20000);
    }
    if (!out) return false;
    /* weston draws its pointer into its output: out of the way, in the far corner */
    int x, y;
    Window c;
    XTranslateCoordinates(dpy, out, DefaultRootWindow(dpy), OUT_W - 1, OUT_H - 1, &x, &y, &c);
    XTestFakeMotionEvent(dpy, -1, x, y, CurrentTime);
    XSetInputFocus(dpy, out, RevertToPointerRoot, CurrentTime);
    XSync(dpy, False);
    usleep(200000);
    return true;
}

// Whole-output grabs through shared memory, cheap enough to poll.
static XImage *image;
static XShmSegmentInfo shm;

static bool grab_open() {
    XWindowAttributes a;
    if (!XGetWindowAttributes(dpy, out, &a)) return false;
    image = XShmCreateImage(dpy, a.visual, unsigned(a.depth), ZPixmap, nullptr, &shm,
                            unsigned(a.width), unsigned(a.height));
    if (!image) return false;
    shm.shmid = shmget(IPC_PRIVATE, size_t(image->bytes_per_line) * a.height, IPC_CREAT | 0600);
    shm.shmaddr = image->data = static_cast<char *>(shmat(shm.shmid, nullptr, 0));
    shm.readOnly = False;
    XShmAttach(dpy, &shm);
    XSync(dpy, False);
    shmctl(shm.shmid, IPC_RMID, nullptr);
    return true;
}

static bool grab(std::vector<char> &frame) {
    if (!XShmGetImage(dpy, out, image, 0, 0, AllPlanes)) return false;
    frame.assign(image->data, image->data + size_t(image->bytes_per_line) * image->height);
    return true;
}

static bool grab_is(const std::vector<char> &want) {
    if (!XShmGetImage(dpy, out, image, 0, 0, AllPlanes)) return false;
    size_t n = size_t(image->bytes_per_line) * image->height;
    return want.size() == n && std::memcmp(image->data, want.data(), n) == 0;
}

static bool next_damage(double ms, mclock::time_point *when) {
    auto start = mclock::now();
    for (;;) {
        while (XPending(dpy)) {
            XEvent e;
            XNextEvent(dpy, &e);
            if (e.type != damage_base + XDamageNotify) continue;
            *when = mclock::now();
            XDamageSubtract(dpy, damage, None, None);
            return true;
        }
        double left = ms - since(start);
        if (left <= 0) return false;
        struct pollfd f = {ConnectionNumber(dpy), POLLIN, 0};
        poll(&f, 1, int(left) + 1);
    }
}

static void forget_damage() {
    mclock::time_point t;
    while (next_damage(0, &t)) {
    }
}

// Calibration: the output the program settles on (unchanged for a second).
static bool learn_settled(const std::vector<char> &empty, std::vector<char> &frame) {
    std::vector<char> now;
    auto start = mclock::now(), stable = start;
    if (!grab(frame)) return false;
    while (since(start) < WAIT_MS) {
        usleep(20000);
        if (!grab(now)) return false;
        if (now != frame) {
            frame.swap(now);
            stable = mclock::now();
        } else if (frame != empty && since(stable) > 1000) {
            return true;
        }
    }
    return false;
}

static bool wait_settled(const std::vector<char> &frame, mclock::time_point *when) {
    auto start = mclock::now();
    while (since(start) < WAIT_MS) {
        if (!next_damage(WAIT_MS - since(start), when)) break;
        if (grab_is(frame)) return true;
    }
    return false;
}

static void tap(KeySym sym, bool press) {
    XTestFakeKeyEvent(dpy, XKeysymToKeycode(dpy, sym), press, CurrentTime);
    XFlush(dpy);
}

static double key_to_pixel(KeySym key) {
    std::vector<char> before, now;
    grab(before);
    forget_damage();
    auto t = mclock::now();
    tap(key, true);
    double ms = -1;
    mclock::time_point drawn;
    while (since(t) < KEY_WAIT_MS) {
        if (!next_damage(KEY_WAIT_MS - since(t), &drawn)) break;
        if (grab(now) && now != before) {
            ms = std::chrono::duration<double, std::milli>(drawn - t).count();
            break;
        }
    }
    tap(key, false);
    usleep(100000);
    return ms;
}

/* the burst: left (to the first column, wherever the keys left the cursor), then a snake over
   the 16 x 16 grid, ending at its bottom right: every frame on the way is a different one */
static std::vector<KeySym> burst_keys() {
    std::vector<KeySym> k = {XK_4};
    for (int row = 0; row < 16; row++) {
        for (int i = 0; i < 15; i++) k.push_back(row % 2 ? XK_4 : XK_6);
        if (row < 15) k.push_back(XK_2);
    }
    return k;
}

// Sends the burst at once; calibrating, learns the frame it ends on, else times it.
static double burst(std::vector<char> &after, bool calibrate) {
    std::vector<KeySym> keys = burst_keys();
    forget_damage();
    auto t = mclock::now();
    for (KeySym k : keys) {
        XTestFakeKeyEvent(dpy, XKeysymToKeycode(dpy, k), True, CurrentTime);
        XTestFakeKeyEvent(dpy, XKeysymToKeycode(dpy, k), False, CurrentTime);
    }
    XFlush(dpy);
    if (calibrate) {
        std::vector<char> none;
        return learn_settled(none, after) ? 0 : -1;
    }
    mclock::time_point when;
    if (!wait_settled(after, &when)) return -1;
    double ms = std::chrono::duration<double, std::milli>(when - t).count();
    return 1000.0 * double(keys.size()) / ms;
}

static void quit() {
    tap(XK_q, true);
    tap(XK_q, false);
    auto t = mclock::now();
    while (since(t) < 3000 && waitpid(child, nullptr, WNOHANG) == 0) usleep(5000);
    if (waitpid(child, nullptr, WNOHANG) == 0) {
        std::fprintf(stderr, "measure_wayland: pid %d did not end on q, killed\n", int(child));
        end_pid(child);
    }
    child = 0;
    usleep(300000); /* the output back to empty */
}

static bool measure_run(program &p, const std::vector<char> &empty, bool calibrate, sample &s) {
    std::vector<std::string> changes = {
        "DISPLAY", "SDL_VIDEODRIVER", "SDL_FRAMEBUFFER_ACCELERATION",
        "XDG_RUNTIME_DIR=" + runtime_dir, std::string("WAYLAND_DISPLAY=") + SOCKET};
    changes.insert(changes.end(), p.env.begin(), p.env.end());
    forget_damage();
    auto start = mclock::now();
    child = spawn({p.path}, env_with(changes), p.input);
    mclock::time_point shown_at;
    bool shown = calibrate ? learn_settled(empty, p.settled) : wait_settled(p.settled, &shown_at);
    if (!shown) {
        std::fprintf(stderr, "measure_wayland: %s never showed its settled frame\n", p.name);
        end_pid(child);
        return false;
    }
    s.launch_ms = std::chrono::duration<double, std::milli>(shown_at - start).count();
    for (int i = 0; i < KEYS_PER_RUN; i++) s.key_ms.push_back(key_to_pixel(i % 2 ? XK_4 : XK_6));
    s.drain = burst(p.after_burst, calibrate);
    if (s.drain < 0) std::fprintf(stderr, "measure_wayland: %s: the burst never ended\n", p.name);
    usleep(200000);
    long t0 = cpu_ticks(child);
    usleep(useconds_t(IDLE_SECONDS * 1e6));
    long t1 = cpu_ticks(child);
    s.idle_cpu =
        t0 < 0 || t1 < 0 ? -1 : 100.0 * double(t1 - t0) / sysconf(_SC_CLK_TCK) / IDLE_SECONDS;
    s.hwm_mb = std::atof(status_field(child, "VmHWM").c_str()) / 1024.0;
    s.threads = std::atoi(status_field(child, "Threads").c_str());
    quit();
    return true;
}

static int ignore_x_error(Display *, XErrorEvent *) {
    return 0;
}

int main(int argc, char **argv) {
    int runs = 7;
    bool with_sdl = false;
    std::string editor = beside_me("../tessaglyph"), baseline = beside_me("tg_baseline_wayland");
    std::string sdl_baseline = beside_me("tg_baseline_sdl");
    for (int i = 1; i < argc; i++) {
        if (!std::strcmp(argv[i], "--runs") && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
        else if (!std::strcmp(argv[i], "--editor") && i + 1 < argc)
            editor = argv[++i];
        else if (!std::strcmp(argv[i], "--baseline") && i + 1 < argc)
            baseline = argv[++i];
        else if (!std::strcmp(argv[i], "--sdl"))
            with_sdl = true;
        else {
            std::fprintf(stderr, "usage: %s [--runs N] [--editor PATH] [--baseline PATH] [--sdl]\n",
                         argv[0]);
            return 2;
        }
    }
    std::vector<program> progs = {
        {"tessaglyph", editor, "16 16\n", {}, {}, {}},
        {"raw wl_shm", baseline, "", {}, {}, {}},
    };
    if (with_sdl) {
        const std::string fb = "SDL_FRAMEBUFFER_ACCELERATION=1";
        progs.push_back(
            {"tessaglyph (SDL)", editor, "16 16\n", {"SDL_VIDEODRIVER=wayland", fb}, {}, {}});
        progs.push_back({"bare SDL", sdl_baseline, "", {fb}, {}, {}});
    }
    const int N = int(progs.size());
    if (!xvfb_start()) {
        std::fprintf(stderr, "measure_wayland: could not start Xvfb\n");
        return 1;
    }
    std::atexit(end_all);
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) signal(sig, end_on_signal);
    dpy = XOpenDisplay(nullptr);
    int ev, er, maj, min, damage_error;
    if (!dpy || !XTestQueryExtension(dpy, &ev, &er, &maj, &min) || !XShmQueryExtension(dpy) ||
        !XDamageQueryExtension(dpy, &damage_base, &damage_error)) {
        std::fprintf(stderr, "measure_wayland: no display with XTEST, MIT-SHM and DAMAGE\n");
        return 1;
    }
    XSetErrorHandler(ignore_x_error);
    if (!start_weston() || !grab_open()) {
        std::fprintf(stderr, "measure_wayland: weston did not come up (see %s/weston.log)\n",
                     runtime_dir.c_str());
        return 1;
    }
    damage = XDamageCreate(dpy, out, XDamageReportNonEmpty);
    std::vector<char> empty;
    grab(empty);

    std::vector<std::vector<sample>> results(N);
    for (auto &p : progs) {
        sample s;
        if (!measure_run(p, empty, true, s)) return 1;
    }
    for (int r = 0; r < runs; r++)
        for (int j = 0; j < N; j++) {
            int k = (r + j) % N; /* each goes first in turn */
            sample s;
            if (!measure_run(progs[k], empty, false, s)) return 1;
            std::printf("run %d %-17s shown %7.1f ms, key %6.2f ms, %6.0f keys/s, %6.1f MB, "
                        "%d threads\n",
                        r + 1, progs[k].name, s.launch_ms, median(s.key_ms), s.drain, s.hwm_mb,
                        s.threads);
            results[k].push_back(s);
        }
    std::printf("\nMedians of %d runs each (%d keys a run, a burst of %zu), under weston (X11 "
                "backend, pixman, kiosk shell, %dx%d: scale 1) in Xvfb, load average %s:\n",
                runs, KEYS_PER_RUN, burst_keys().size(), OUT_W, OUT_H, load_average().c_str());
    std::printf("%-18s %12s %11s %16s %14s %9s %8s\n", "", "launch (ms)", "VmHWM (MB)",
                "key->pixel (ms)", "drain (keys/s)", "idle CPU", "threads");
    std::vector<double> med(size_t(N) * 4);
    for (int k = 0; k < N; k++) {
        std::vector<double> launch, hwm, key, idle, drain;
        int threads = 0, lost = 0;
        for (const auto &s : results[k]) {
            launch.push_back(s.launch_ms), hwm.push_back(s.hwm_mb), idle.push_back(s.idle_cpu);
            if (s.drain > 0) drain.push_back(s.drain);
            threads = std::max(threads, s.threads);
            for (double t : s.key_ms) t >= 0 ? key.push_back(t) : void(lost++);
        }
        med[k * 4] = median(launch), med[k * 4 + 1] = median(hwm), med[k * 4 + 2] = median(key);
        med[k * 4 + 3] = median(drain);
        std::printf("%-18s %12.1f %11.1f %16.2f %14.0f %8.1f%% %8d%s\n", progs[k].name, med[k * 4],
                    med[k * 4 + 1], med[k * 4 + 2], med[k * 4 + 3], median(idle), threads,
                    lost ? (" (" + std::to_string(lost) + " keys changed nothing)").c_str() : "");
    }
    for (int k = 0; k + 1 < N; k += 2)
        std::printf("%s / %s: launch %.2fx, VmHWM %.2fx, key->pixel %.2fx, drain %.2fx\n",
                    progs[k].name, progs[k + 1].name, med[k * 4] / med[k * 4 + 4],
                    med[k * 4 + 1] / med[k * 4 + 5], med[k * 4 + 2] / med[k * 4 + 6],
                    med[k * 4 + 3] / med[k * 4 + 7]);
    XCloseDisplay(dpy);
    return 0;
}
