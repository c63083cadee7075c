// The displays the benchmarks measure on: private Xvfb screens started on free display
// numbers and ended whatever happens, or displays already running (TG_BENCH_DISPLAY).
#include "xvfb.h"

#include <X11/Xlib.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <initializer_list>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

constexpr int DECOR_W = 16, DECOR_H = 48; /* the editor leaves this for a window frame */

/* screens for scales 1 to 4, each the smallest common size that gives its scale */
static const int screen_sizes[BENCH_SCALES][2] = {
    {1024, 768}, {1920, 1080}, {2560, 1600}, {3840, 2160}};

static pid_t xvfb_pids[BENCH_SCALES]; /* 0 when none runs */

int bench_start_scale(int w, int h) {
    int s = std::min((w - DECOR_W) / 640, (h - DECOR_H) / 480);
    return s < 1 ? 1 : s > 16 ? 16 : s;
}

void xvfb_stop_all() {
    for (pid_t &pid : xvfb_pids) {
        if (pid <= 0) continue;
        kill(pid, SIGTERM);
        for (int i = 0; i < 200 && waitpid(pid, nullptr, WNOHANG) == 0; i++) usleep(10000);
        if (waitpid(pid, nullptr, WNOHANG) == 0) kill(pid, SIGKILL), waitpid(pid, nullptr, 0);
        pid = 0;
    }
}

static void stop_on_signal(int sig) {
    xvfb_stop_all();
    signal(sig, SIG_DFL);
    raise(sig);
}

// Starts Xvfb -noreset with one w x h x 24 screen; it writes the display number it chose to
// -displayfd once it accepts clients. Empty if it did not come up.
static std::string start_one(int w, int h, pid_t *pid_out) {
    int fds[2];
    if (pipe(fds) != 0) return "";
    pid_t pid = fork();
    if (pid < 0) return "";
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGTERM); /* never outlives the benchmark */
        close(fds[0]);
        char fd[16], screen[32];
        std::snprintf(fd, sizeof fd, "%d", fds[1]);
        std::snprintf(screen, sizeof screen, "%dx%dx24", w, h);
        int null = open("/dev/null", O_RDWR);
        dup2(null, 0), dup2(null, 1), dup2(null, 2);
        execlp("Xvfb", "Xvfb", "-displayfd", fd, "-noreset", "-nolisten", "tcp", "-screen", "0",
               screen, (char *)nullptr);
        _exit(127);
    }
    *pid_out = pid;
    close(fds[1]);
    char num[16] = {};
    int got = 0;
    struct pollfd p = {fds[0], POLLIN, 0};
    while (got < int(sizeof num) - 1 && poll(&p, 1, 10000) == 1) {
        ssize_t n = read(fds[0], num + got, sizeof num - 1 - got);
        if (n <= 0) break;
        got += int(n);
        if (num[got - 1] == '\n') break;
    }
    close(fds[0]);
    if (got == 0 || num[got - 1] != '\n') return "";
    num[got - 1] = 0;
    return std::string(":") + num;
}

// The size of a running display's first screen; false if it does not open.
static bool display_size(const std::string &name, int *w, int *h) {
    Display *d = XOpenDisplay(name.c_str());
    if (!d) return false;
    *w = DisplayWidth(d, DefaultScreen(d));
    *h = DisplayHeight(d, DefaultScreen(d));
    XCloseDisplay(d);
    return true;
}

static std::vector<bench_display> chosen_displays(const std::string &list, std::string &why) {
    std::vector<bench_display> out;
    size_t at = 0;
    while (at <= list.size()) {
        size_t end = list.find(',', at);
        if (end == std::string::npos) end = list.size();
        std::string name = list.substr(at, end - at);
        at = end + 1;
        if (name.empty()) continue;
        bench_display d = {name, 0, 0, 0, false};
        if (!display_size(name, &d.w, &d.h)) {
            why = "cannot open TG_BENCH_DISPLAY's " + name;
            return {};
        }
        d.scale = bench_start_scale(d.w, d.h);
        out.push_back(d);
    }
    if (out.empty()) why = "TG_BENCH_DISPLAY names no display";
    return out;
}

std::vector<bench_display> bench_displays(std::string &why) {
    const char *chosen = getenv("TG_BENCH_DISPLAY");
    if (chosen && *chosen) return chosen_displays(chosen, why);
    std::atexit(xvfb_stop_all);
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) signal(sig, stop_on_signal);
    std::vector<bench_display> out;
    for (int i = 0; i < BENCH_SCALES; i++) {
        int w = screen_sizes[i][0], h = screen_sizes[i][1];
        std::string name = start_one(w, h, &xvfb_pids[i]);
        if (name.empty()) {
            why = "could not start Xvfb";
            xvfb_stop_all();
            return {};
        }
        out.push_back({name, w, h, bench_start_scale(w, h), true});
    }
    return out;
}

bool xvfb_start() {
    std::atexit(xvfb_stop_all);
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) signal(sig, stop_on_signal);
    std::string name = start_one(1280, 1024, &xvfb_pids[0]);
    if (name.empty()) {
        xvfb_stop_all();
        return false;
    }
    setenv("DISPLAY", name.c_str(), 1);
    return true;
}

void xvfb_stop() {
    xvfb_stop_all();
}
