// The text console: the terminal the program was started from, and the end of a run.
#include "host/console.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <sys/time.h>
#include <termios.h>
#include <unistd.h>

#include "host/host.h"

constexpr int GRACE_MS = 50; /* a room has this long to end the run itself after a signal */

void (*volatile console_room_restore)();

static volatile sig_atomic_t line_open; /* the last byte written to stdout was not a newline */
static volatile sig_atomic_t pending;   /* the stop signal that came while a room was open */
static volatile sig_atomic_t room_open; /* stop signals are deferred to the room */
static bool stdin_tty, stdout_tty;      /* as found at start */
static int wake[2] = {-1, -1};          /* the self-pipe: written by the stop signals */
static const int stop_signals[] = {SIGINT, SIGTERM, SIGHUP};

void console_hand_back() {
    if (line_open && stdout_tty) (void)!write(STDOUT_FILENO, "\n", 1);
    line_open = 0;
    if (void (*restore)() = console_room_restore) restore();
    if (stdin_tty) tcflush(STDIN_FILENO, TCIFLUSH);
}

static void grace_over(int) {
    console_hand_back();
    _exit(128 + pending);
}

static void stop_signal(int sig) {
    if (!room_open) {
        console_hand_back();
        signal(sig, SIG_DFL);
        raise(sig);
        return;
    }
    if (pending) return;
    pending = sig;
    int e = errno;
    (void)!write(wake[1], "", 1);
    errno = e;
    itimerval grace = {{0, 0}, {0, GRACE_MS * 1000}};
    setitimer(ITIMER_REAL, &grace, nullptr);
}

// Descriptors 0-2 closed at start get /dev/null, so no file the program opens later
// (the X connection, say) takes their place.
static void fill_standard_descriptors() {
    for (int fd = 0; fd < 3; fd++) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        int n = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (n >= 0 && n != fd) dup2(n, fd), close(n);
    }
}

static void catch_stop_signals() {
    if (pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) wake[0] = wake[1] = -1;
    struct sigaction sa = {};
    sa.sa_handler = stop_signal;
    sigemptyset(&sa.sa_mask);
    for (int sig : stop_signals) sigaddset(&sa.sa_mask, sig);
    for (int sig : stop_signals) {
        struct sigaction old;
        if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
        sigaction(sig, &sa, nullptr);
    }
    struct sigaction alarm = {};
    alarm.sa_handler = grace_over;
    sigaction(SIGALRM, &alarm, nullptr);
}

static bool console_start() {
    fill_standard_descriptors();
    stdin_tty = isatty(STDIN_FILENO);
    stdout_tty = isatty(STDOUT_FILENO);
    catch_stop_signals();
    return true;
}

[[maybe_unused]] static const bool started =
    console_start(); /* before main, before any file is opened */

void signals_room(bool open) {
    room_open = open;
}

int signals_fd() {
    return wake[0];
}

int signals_pending() {
    return pending;
}

[[noreturn]] void signals_exit() {
    host_exit(128 + pending);
}

void host_clrscr() {
    if (!stdout_tty) return;
    host_write("\x1b[2J\x1b[H");
}

void host_write(const char *s) {
    if (!*s) return;
    std::fputs(s, stdout);
    std::fflush(stdout);
    const char *end = s;
    while (end[1]) end++;
    line_open = *end != '\n';
}

void host_error(const char *s) {
    if (line_open && stdout_tty) host_write("\n");
    std::fprintf(stderr, "%s\n", s);
}

// A standard input that its starter left non-blocking is waited on, not taken for its end.
int host_getc() {
    for (;;) {
        errno = 0;
        int c = std::getchar();
        if (c != EOF) return c;
        if (!std::ferror(stdin) || (errno != EAGAIN && errno != EWOULDBLOCK)) return -1;
        std::clearerr(stdin);
        pollfd p = {STDIN_FILENO, POLLIN, 0};
        while (poll(&p, 1, -1) < 0 && errno == EINTR) {
        }
    }
}

[[noreturn]] void host_exit(int status) {
    host_close();
    std::fflush(stdout);
    console_hand_back();
    std::exit(status);
}
