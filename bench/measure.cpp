// Measures the editor and the bare SDL baseline from outside, under a private Xvfb:
// launch to the settled first frame, peak memory, key to first pixel change, idle CPU.
//
// Launch runs from fork (the editor's size answer already waits in its stdin pipe) to the
// damage notice after which the window shows the frame that a first, calibrating run
// settled on. A key is an XTEST press of 6 or 4, timed to the damage notice after which
// the first two cursor cells have changed. Memory is VmHWM, idle CPU the utime+stime
// ticks over a few seconds with no input. The two programs take turns, run after run.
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
#include <initializer_list>
#include <poll.h>
#include <string>
#include <sys/ipc.h>
#include <sys/prctl.h>
#include <sys/shm.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "xvfb.h"

using mclock = std::chrono::steady_clock;

constexpr int KEYS_PER_RUN = 5;
constexpr double IDLE_SECONDS = 3.0;
constexpr int WAIT_MS = 10000; /* longest wait for a window or a frame */
constexpr int KEY_WAIT_MS = 2000;
/* the window pixels that a key must change in both programs: the first two cursor cells */
constexpr int PROBE_X = 131, PROBE_Y = 1, PROBE_W = 8, PROBE_H = 3;

struct program {
    const char *name;
    std::string path;
    const char *input; /* what standard input holds from the start */
    const char *title;
    std::vector<char> settled; /* the settled first frame, from the calibration run */
};

struct sample {
    double mapped_ms = -1; /* launch to the window mapped */
    double launch_ms = -1;
    double hwm_mb = -1;
    std::vector<double> key_ms;
    double idle_cpu = -1; /* percent of one core */
    int threads = 0;
};

static Display *dpy;
static Window root;
static int damage_base; /* the first XDamage event code */
static Damage damage;   /* on the window being measured */
static pid_t child;     /* the program under measurement, 0 when none */

static double since(mclock::time_point t) {
    return std::chrono::duration<double, std::milli>(mclock::now() - t).count();
}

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

// Starts the program with its input waiting in a pipe and its output discarded.
static pid_t launch(const program &p) {
    int in[2];
    if (pipe(in) != 0) return -1;
    if (write(in[1], p.input, std::strlen(p.input)) < 0) return -1;
    pid_t pid = fork();
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        dup2(in[0], 0);
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 1), dup2(null, 2);
        close(in[0]), close(in[1]);
        execl(p.path.c_str(), p.path.c_str(), (char *)nullptr);
        _exit(127);
    }
    close(in[0]);
    close(in[1]);
    return pid;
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

static bool titled(Window w, const char *title) {
    char *name = nullptr;
    bool ok = XFetchName(dpy, w, &name) && name && std::strcmp(name, title) == 0;
    if (name) XFree(name);
    return ok;
}

// Waits for the program's top-level window to be mapped; 0 if it is not within the limit.
static Window wait_mapped(const program &p, pid_t pid, mclock::time_point start) {
    while (since(start) < WAIT_MS) {
        while (XPending(dpy)) {
            XEvent e;
            XNextEvent(dpy, &e);
            if (e.type != MapNotify || e.xmap.event != root) continue;
            Window w = e.xmap.window;
            if (window_pid(w) == pid && titled(w, p.title)) return w;
        }
        struct pollfd f = {ConnectionNumber(dpy), POLLIN, 0};
        poll(&f, 1, 5);
        if (waitpid(pid, nullptr, WNOHANG) == pid) {
            child = 0;
            return 0;
        }
    }
    return 0;
}

// Whole-window grabs through shared memory, cheap enough to poll.
static struct {
    XImage *image;
    XShmSegmentInfo shm;
    int w, h;
} grab;

static bool grab_open(Window w) {
    XWindowAttributes a;
    if (!XGetWindowAttributes(dpy, w, &a)) return false;
    if (grab.image && grab.w == a.width && grab.h == a.height) return true;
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
    shmctl(grab.shm.shmid, IPC_RMID, nullptr); /* freed when both sides detach */
    return true;
}

static bool grab_window(Window w, std::vector<char> &out) {
    if (!XShmGetImage(dpy, w, grab.image, 0, 0, AllPlanes)) return false;
    size_t n = size_t(grab.image->bytes_per_line) * grab.h;
    out.assign(grab.image->data, grab.image->data + n);
    return true;
}

static bool grab_matches(Window w, const std::vector<char> &want) {
    if (!XShmGetImage(dpy, w, grab.image, 0, 0, AllPlanes)) return false;
    size_t n = size_t(grab.image->bytes_per_line) * grab.h;
    return want.size() == n && std::memcmp(grab.image->data, want.data(), n) == 0;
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

// The time the settled frame was drawn: the damage notice after which the window shows it.
static bool wait_settled(Window w, const std::vector<char> &frame, mclock::time_point *when) {
    *when = mclock::now();
    if (grab_matches(w, frame)) return true; /* drawn before the damage watch began */
    auto start = mclock::now();
    while (since(start) < WAIT_MS)
        if (next_damage(WAIT_MS - since(start), when) && grab_matches(w, frame)) return true;
    return false;
}

static std::vector<unsigned long> probe(Window w) {
    std::vector<unsigned long> px;
    XImage *im = XGetImage(dpy, w, PROBE_X, PROBE_Y, PROBE_W, PROBE_H, AllPlanes, ZPixmap);
    if (!im) return px;
    for (int y = 0; y < PROBE_H; y++)
        for (int x = 0; x < PROBE_W; x++) px.push_back(XGetPixel(im, x, y));
    XDestroyImage(im);
    return px;
}

static void tap(KeySym sym, bool press) {
    XTestFakeKeyEvent(dpy, XKeysymToKeycode(dpy, sym), press, CurrentTime);
    XFlush(dpy);
}

// Time from a key press to the damage notice after which the cursor cells have changed;
// -1 if they do not. Keys 6 and 4 move the cursor between the first two cells and back.
static double key_to_pixel(Window w, KeySym key) {
    std::vector<unsigned long> before = probe(w);
    mclock::time_point drawn;
    while (next_damage(0, &drawn)) {
    } /* forget earlier drawing */
    auto t = mclock::now();
    tap(key, true);
    double ms = -1;
    while (since(t) < KEY_WAIT_MS) {
        if (!next_damage(KEY_WAIT_MS - since(t), &drawn)) break;
        std::vector<unsigned long> now = probe(w);
        if (!now.empty() && now != before) {
            ms = std::chrono::duration<double, std::milli>(drawn - t).count();
            break;
        }
    }
    tap(key, false);
    usleep(50000);
    return ms;
}

static std::string status_field(pid_t pid, const char *key) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/status", int(pid));
    FILE *f = std::fopen(path, "r");
    if (!f) return "";
    char line[256];
    std::string value;
    size_t n = std::strlen(key);
    while (std::fgets(line, sizeof line, f))
        if (std::strncmp(line, key, n) == 0 && line[n] == ':') value = line + n + 1;
    std::fclose(f);
    return value;
}

static long cpu_ticks(pid_t pid) {
    char path[64], buf[1024];
    std::snprintf(path, sizeof path, "/proc/%d/stat", int(pid));
    FILE *f = std::fopen(path, "r");
    if (!f) return -1;
    size_t n = std::fread(buf, 1, sizeof buf - 1, f);
    std::fclose(f);
    buf[n] = 0;
    const char *p = std::strrchr(buf, ')'); /* the name may hold spaces */
    if (!p) return -1;
    unsigned long utime = 0, stime = 0;
    /* after the name: state, then fields 4..13, then utime (14) and stime (15) */
    if (std::sscanf(p + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &utime, &stime) !=
        2)
        return -1;
    return long(utime + stime);
}

static bool focus(Window w) {
    XSetInputFocus(dpy, w, RevertToPointerRoot, CurrentTime);
    XSync(dpy, False);
    usleep(50000);
    return true;
}

// Ends the run with q, as a user would; a program that does not stop is killed.
static void quit(pid_t pid) {
    tap(XK_q, true);
    tap(XK_q, false);
    auto t = mclock::now();
    while (since(t) < 2000 && waitpid(pid, nullptr, WNOHANG) == 0) usleep(5000);
    if (waitpid(pid, nullptr, WNOHANG) == 0) {
        std::fprintf(stderr, "measure: pid %d did not end on q, killed\n", int(pid));
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    child = 0;
}

// One run of one program: everything measured, then q.
static bool measure_run(program &p, bool calibrate, sample &s) {
    auto start = mclock::now();
    child = launch(p);
    if (child < 0) return false;
    Window w = wait_mapped(p, child, start);
    if (!w || !grab_open(w)) {
        std::fprintf(stderr, "measure: %s showed no window\n", p.name);
        end_child();
        return false;
    }
    s.mapped_ms = since(start);
    damage = XDamageCreate(dpy, w, XDamageReportNonEmpty);
    XSync(dpy, False);
    mclock::time_point shown_at = mclock::now();
    bool shown = calibrate ? learn_settled(w, p.settled) : wait_settled(w, p.settled, &shown_at);
    if (!shown) {
        std::fprintf(stderr, "measure: %s never showed its settled frame\n", p.name);
        end_child();
        return false;
    }
    s.launch_ms = std::chrono::duration<double, std::milli>(shown_at - start).count();
    focus(w);
    for (int i = 0; i < KEYS_PER_RUN; i++) s.key_ms.push_back(key_to_pixel(w, i % 2 ? XK_4 : XK_6));
    usleep(200000);
    long t0 = cpu_ticks(child);
    usleep(useconds_t(IDLE_SECONDS * 1e6));
    long t1 = cpu_ticks(child);
    s.idle_cpu =
        t0 < 0 || t1 < 0 ? -1 : 100.0 * double(t1 - t0) / sysconf(_SC_CLK_TCK) / IDLE_SECONDS;
    s.hwm_mb = std::atof(status_field(child, "VmHWM").c_str()) / 1024.0;
    s.threads = std::atoi(status_field(child, "Threads").c_str());
    quit(child);
    return true; /* the damage watch went with the window */
}

static double median(std::vector<double> v) {
    if (v.empty()) return -1;
    std::sort(v.begin(), v.end());
    size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

struct figures {
    double launch, hwm, key, idle;
    int threads, keys_lost;
};

static figures summarise(const std::vector<sample> &runs) {
    std::vector<double> launch, hwm, key, idle;
    int threads = 0, lost = 0;
    for (const auto &s : runs) {
        launch.push_back(s.launch_ms);
        hwm.push_back(s.hwm_mb);
        idle.push_back(s.idle_cpu);
        threads = std::max(threads, s.threads);
        for (double k : s.key_ms) k >= 0 ? key.push_back(k) : void(lost++);
    }
    return {median(launch), median(hwm), median(key), median(idle), threads, lost};
}

static bool verdict(const char *what, double value, double limit, const char *unit) {
    bool ok = value >= 0 && value <= limit;
    std::printf("%-4s %-34s %8.2f %-3s (limit %.2f)\n", ok ? "ok" : "MISS", what, value, unit,
                limit);
    return ok;
}

// A window that went away mid-request is no reason to stop.
static int ignore_x_error(Display *, XErrorEvent *) {
    return 0;
}

static std::string load_average() {
    FILE *f = std::fopen("/proc/loadavg", "r");
    double one = -1;
    if (f && std::fscanf(f, "%lf", &one) != 1) one = -1;
    if (f) std::fclose(f);
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", one);
    return text;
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

static std::string beside_me(const char *rel) {
    char exe[4096];
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0) return rel;
    exe[n] = 0;
    std::string dir(exe);
    return dir.substr(0, dir.rfind('/') + 1) + rel;
}

int main(int argc, char **argv) {
    int runs = 7;
    program ed = {"tessaglyph", beside_me("../tessaglyph"), "16 16\n", "Tessaglyph", {}};
    program base = {"baseline", beside_me("tg_baseline_sdl"), "", "Baseline", {}};
    for (int i = 1; i < argc; i++) {
        if (!std::strcmp(argv[i], "--runs") && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
        else if (!std::strcmp(argv[i], "--editor") && i + 1 < argc)
            ed.path = argv[++i];
        else if (!std::strcmp(argv[i], "--baseline") && i + 1 < argc)
            base.path = argv[++i];
        else {
            std::fprintf(stderr, "usage: %s [--runs N] [--editor PATH] [--baseline PATH]\n",
                         argv[0]);
            return 2;
        }
    }
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) signal(sig, end_all);
    if (!xvfb_start()) {
        std::fprintf(stderr, "measure: could not start Xvfb\n");
        return 1;
    }
    unsetenv("SDL_VIDEODRIVER");
    dpy = XOpenDisplay(nullptr);
    int ev, er, maj, min;
    if (!dpy || !XTestQueryExtension(dpy, &ev, &er, &maj, &min) || !XShmQueryExtension(dpy)) {
        std::fprintf(stderr, "measure: no display with XTEST and MIT-SHM\n");
        return 1;
    }
    int damage_error;
    if (!XDamageQueryExtension(dpy, &damage_base, &damage_error)) {
        std::fprintf(stderr, "measure: no DAMAGE extension\n");
        return 1;
    }
    XSetErrorHandler(ignore_x_error);
    root = DefaultRootWindow(dpy);
    XSelectInput(dpy, root, SubstructureNotifyMask);

    program *progs[2] = {&ed, &base};
    std::vector<sample> results[2];
    for (int k = 0; k < 2; k++) {
        sample s;
        if (!measure_run(*progs[k], true, s)) return 1;
    }
    for (int r = 0; r < runs; r++)
        for (int j = 0; j < 2; j++) {
            int k = (r + j) % 2; /* alternate which goes first */
            sample s;
            if (!measure_run(*progs[k], false, s)) return 1;
            std::printf("run %d %-10s mapped %6.1f ms, shown %6.1f ms, key %5.2f ms, %5.1f MB\n",
                        r + 1, progs[k]->name, s.mapped_ms, s.launch_ms, median(s.key_ms),
                        s.hwm_mb);
            results[k].push_back(s);
        }

    figures f[2] = {summarise(results[0]), summarise(results[1])};
    std::printf("Medians of %d runs each (%d keys a run), under Xvfb %s (1280x1024x24),\n", runs,
                KEYS_PER_RUN, getenv("DISPLAY"));
    std::printf("%ld cores, %s, load average %s at the end:\n", sysconf(_SC_NPROCESSORS_ONLN),
                cpu_model().c_str(), load_average().c_str());
    std::printf("%-12s %14s %12s %16s %10s %8s\n", "", "launch (ms)", "VmHWM (MB)",
                "key->pixel (ms)", "idle CPU", "threads");
    for (int k = 0; k < 2; k++)
        std::printf("%-12s %14.1f %12.1f %16.2f %9.1f%% %8d\n", progs[k]->name, f[k].launch,
                    f[k].hwm, f[k].key, f[k].idle, f[k].threads);
    std::printf("\nTargets:\n");
    bool ok = true;
    ok &= verdict("launch <= 1.1 x baseline", f[0].launch, 1.1 * f[1].launch, "ms");
    ok &= verdict("peak memory <= 1.2 x baseline", f[0].hwm, 1.2 * f[1].hwm, "MB");
    ok &= verdict("key to first pixel <= baseline", f[0].key, f[1].key, "ms");
    ok &= verdict("idle CPU = 0", f[0].idle, 0, "%");
    for (int k = 0; k < 2; k++)
        if (f[k].keys_lost) {
            std::printf("MISS %s: %d keys changed nothing on screen\n", progs[k]->name,
                        f[k].keys_lost);
            ok = false;
        }
    XCloseDisplay(dpy);
    xvfb_stop();
    return ok ? 0 : 1;
}
