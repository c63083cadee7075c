// The text console: the terminal the program was started from, and the end of a run.
#include "host/console.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <new>
#include <poll.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <termios.h>
#include <unistd.h>

#include "host/escape.h"
#include "host/host.h"

constexpr int GRACE_MS = 50;     /* a room has this long to end the run itself after a signal */
constexpr int LINE_END_MS = 100; /* the longest the hand-back waits to end a line */

void (*volatile console_room_restore)();
int (*host_at_exit)(int);
void (*volatile host_at_signal)();

static volatile sig_atomic_t line_open;    /* the last byte written to stdout was not a newline */
static volatile sig_atomic_t ctrl_c_shown; /* the terminal echoed the ^C typed into it */
static volatile sig_atomic_t pending;      /* the stop signal that came while a room was open */
static volatile sig_atomic_t room_open;    /* stop signals are deferred to the room */
static volatile sig_atomic_t ending;       /* the run is ending: stop signals cannot cut it short */
static bool stdin_tty, stdout_tty;         /* as found at start */
static bool used; /* the run has written, read or opened a room: it has a terminal to hand back */
static int wake[2] = {-1, -1}; /* the self-pipe: written by the stop signals */
static const int stop_signals[] = {SIGINT, SIGTERM, SIGHUP};

/* the terminal on fd is ours to write to and to flush: we are its foreground */
static bool foreground(int fd) {
    pid_t p = tcgetpgrp(fd);
    return p != -1 && p == getpgrp();
}

/* ends the line with a newline, waiting at most LINE_END_MS for a terminal that is not
   reading (stopped, or its output blocked): the way out must not hang on it */
static void end_line() {
    pollfd p = {STDOUT_FILENO, POLLOUT, 0};
    int r;
    while ((r = poll(&p, 1, LINE_END_MS)) < 0 && errno == EINTR) {
    }
    if (r == 1 && (p.revents & POLLOUT)) (void)!write(STDOUT_FILENO, "\n", 1);
}

void console_hand_back() {
    if ((line_open || ctrl_c_shown) && stdout_tty && foreground(STDOUT_FILENO)) end_line();
    line_open = 0;
    ctrl_c_shown = 0;
    if (void (*restore)() = console_room_restore) restore();
    if (stdin_tty && foreground(STDIN_FILENO)) tcflush(STDIN_FILENO, TCIFLUSH);
}

// Stop signals and the grace alarm held to the end of the run, the alarm disarmed: once the
// window is closed nothing is left that could hang, and the saves run to their end. Until
// then a stop signal during the ending only arms the grace alarm, for a window whose
// closing hangs on a server that does not answer.
static void hold_for_ending() {
    sigset_t s;
    sigemptyset(&s);
    for (int sig : stop_signals) sigaddset(&s, sig);
    sigaddset(&s, SIGALRM);
    sigprocmask(SIG_BLOCK, &s, nullptr);
    itimerval off = {};
    setitimer(ITIMER_REAL, &off, nullptr);
}

static void grace_over(int) {
    ending = 1;
    hold_for_ending();
    console_hand_back();
    if (void (*save)() = host_at_signal) save();
    _exit(128 + pending);
}

/* a SIGINT typed into the terminal, which echoed it as ^C where the cursor was */
static bool echoed_ctrl_c(int sig, const siginfo_t *info) {
    termios t;
    int fd = stdin_tty ? STDIN_FILENO : STDOUT_FILENO;
    return sig == SIGINT && info && info->si_code == SI_KERNEL && tcgetattr(fd, &t) == 0 &&
           (t.c_lflag & ECHO) && (t.c_lflag & ECHOCTL);
}

static void stop_signal(int sig, siginfo_t *info, void *) {
    int e = errno;
    if (echoed_ctrl_c(sig, info)) ctrl_c_shown = 1;
    if (!room_open && !ending) {
        console_hand_back();
        signal(sig, SIG_DFL);
        raise(sig);
    } else if (!pending) { /* the first one decides the status; later ones change nothing */
        pending = sig;
        (void)!write(wake[1], "", 1);
        /* the room's wait ends the run, or an ending still closing the window goes on;
           either that does not hang */
        itimerval grace = {{0, 0}, {0, GRACE_MS * 1000}};
        setitimer(ITIMER_REAL, &grace, nullptr);
    }
    errno = e;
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
    sa.sa_sigaction = stop_signal;
    sa.sa_flags = SA_SIGINFO;
    sigemptyset(&sa.sa_mask);
    for (int sig : stop_signals) sigaddset(&sa.sa_mask, sig);
    sigaddset(&sa.sa_mask, SIGALRM);
    for (int sig : stop_signals) {
        struct sigaction old;
        if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
        sigaction(sig, &sa, nullptr);
    }
    struct sigaction alarm = {};
    alarm.sa_handler = grace_over;
    alarm.sa_mask = sa.sa_mask; /* no stop signal cuts the handler's save short */
    sigaction(SIGALRM, &alarm, nullptr);
}

/* every exit of a run hands the terminal back, main's return included; a program that
   only links the host (a test) leaves the terminal alone */
static void hand_back_at_exit() {
    std::fflush(stdout);
    if (used) console_hand_back();
}

static bool out_of_memory_said; /* the line is out */

/* an allocation that fails again on the way out: the line written as it stands, with no
   memory of its own, the terminal handed back all the same, and unsaved work kept as a stop
   signal keeps it, which needs no memory either */
static void out_of_memory_again() {
    static const char line[] = "tessaglyph: out of memory\n";
    ending = 1;
    hold_for_ending();
    if (!out_of_memory_said) (void)!write(STDERR_FILENO, line, sizeof line - 1);
    console_hand_back();
    if (void (*save)() = host_at_signal) save();
    _exit(1);
}

/* an allocation that fails ends the run as other failures do: one line, status 1 */
static void out_of_memory() {
    std::set_new_handler(out_of_memory_again);
    host_error("tessaglyph: out of memory");
    out_of_memory_said = true;
    host_exit(1);
}

static bool console_start() {
    fill_standard_descriptors();
    stdin_tty = isatty(STDIN_FILENO);
    stdout_tty = isatty(STDOUT_FILENO);
    catch_stop_signals();
    std::atexit(hand_back_at_exit);
    std::set_new_handler(out_of_memory);
    return true;
}

[[maybe_unused]] static const bool started =
    console_start(); /* before main, before any file is opened */

void signals_room(bool open) {
    used = true;
    room_open = open;
}

void signals_closed() {
    if (ending) hold_for_ending();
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
    used = true;
    if (!*s) return;
    std::fputs(s, stdout);
    std::fflush(stdout);
    const char *end = s;
    while (end[1]) end++;
    line_open = *end != '\n';
}

void host_error(const char *s) {
    if (line_open && stdout_tty) host_write("\n");
    std::fprintf(stderr, "%s\n", host_escaped(s).c_str()); /* names and reasons from outside */
}

static unsigned char input[4096]; /* standard input read but not yet taken */
static int input_at, input_end;

/* stdin and stdout are one terminal, which echoes each line as it is typed */
static bool echoes_lines() {
    struct stat in, out;
    termios t;
    return stdin_tty && stdout_tty && fstat(STDIN_FILENO, &in) == 0 &&
           fstat(STDOUT_FILENO, &out) == 0 && in.st_rdev == out.st_rdev &&
           tcgetattr(STDIN_FILENO, &t) == 0 && (t.c_lflag & ICANON) &&
           (t.c_lflag & (ECHO | ECHONL));
}

// Reads what standard input has. A standard input that its starter left non-blocking is
// waited on, not taken for its end. A line typed after the prompt was echoed up to its
// newline, so the prompt's line has ended; a line already there was echoed before it.
static bool read_input() {
    pollfd p = {STDIN_FILENO, POLLIN, 0};
    bool typed_ahead = poll(&p, 1, 0) > 0;
    for (;;) {
        ssize_t n = read(STDIN_FILENO, input, sizeof input);
        if (n > 0) {
            input_at = 0, input_end = int(n);
            if (!typed_ahead && input[n - 1] == '\n' && echoes_lines()) line_open = 0;
            return true;
        }
        if (n == 0 || (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)) return false;
        if (errno == EINTR) continue;
        typed_ahead = false;
        while (poll(&p, 1, -1) < 0 && errno == EINTR) {
        }
    }
}

int host_getc() {
    used = true;
    if (input_at == input_end && !read_input()) return -1;
    return input[input_at++];
}

void host_ending() {
    ending = 1;
}

[[noreturn]] void host_exit(int status) {
    ending = 1;
    host_close();
    hold_for_ending(); /* host_close holds them too, once a room was open */
    if (host_at_exit) status = host_at_exit(status);
    std::exit(status); /* hand_back_at_exit then hands the terminal back */
}
