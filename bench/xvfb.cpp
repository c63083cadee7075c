// A private Xvfb for the benchmarks: started on a free display, ended whatever happens.
#include "xvfb.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <initializer_list>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

static pid_t xvfb_pid; /* 0 when none runs */

void xvfb_stop() {
    if (xvfb_pid <= 0) return;
    kill(xvfb_pid, SIGTERM);
    for (int i = 0; i < 200 && waitpid(xvfb_pid, nullptr, WNOHANG) == 0; i++) usleep(10000);
    if (waitpid(xvfb_pid, nullptr, WNOHANG) == 0)
        kill(xvfb_pid, SIGKILL), waitpid(xvfb_pid, nullptr, 0);
    xvfb_pid = 0;
}

static void stop_on_signal(int sig) {
    xvfb_stop();
    signal(sig, SIG_DFL);
    raise(sig);
}

// Xvfb writes the display number it chose to -displayfd once it accepts clients.
bool xvfb_start() {
    int fds[2];
    if (pipe(fds) != 0) return false;
    pid_t pid = fork();
    if (pid < 0) return false;
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGTERM); /* never outlives the benchmark */
        close(fds[0]);
        char fd[16];
        std::snprintf(fd, sizeof fd, "%d", fds[1]);
        int null = open("/dev/null", 0);
        dup2(null, 1), dup2(null, 2);
        execlp("Xvfb", "Xvfb", "-displayfd", fd, "-noreset", "-nolisten", "tcp", "-screen", "0",
               "1280x1024x24", (char *)nullptr);
        _exit(127);
    }
    xvfb_pid = pid;
    std::atexit(xvfb_stop);
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) signal(sig, stop_on_signal);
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
    if (got == 0 || num[got - 1] != '\n') {
        xvfb_stop();
        return false;
    }
    num[got - 1] = 0;
    char display[24];
    std::snprintf(display, sizeof display, ":%s", num);
    setenv("DISPLAY", display, 1);
    return true;
}
