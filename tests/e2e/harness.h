// The end-to-end harness: child processes, a private Xvfb, keys through XTEST, window grabs.
#pragma once
#include <csignal>
#include <cstdint>
#include <ostream>
#include <string>
#include <sys/types.h>
#include <vector>

using Env = std::vector<std::string>; /* NAME=value entries */

// An end-to-end set-up that cannot run here (Xvfb, weston, xterm missing or not coming up)
// skips the test, except under CI (CI set, and not "0" or "false"), where it fails it:
// a broken set-up must not pass unseen. Every end-to-end test goes through this.
bool under_ci();
#define E2E_CANNOT_RUN(why)                                                                        \
    do {                                                                                           \
        if (under_ci()) FAIL() << "the end-to-end set-up must run under CI: " << (why);            \
        GTEST_SKIP() << (why);                                                                     \
    } while (0)

// This process's environment without any display, SDL video settings or LSan settings, plus
// LSAN_OPTIONS with our suppressions: every child sees only the display a test gives it.
Env clean_env();
Env with(Env env, const std::string &entry); /* entry replaces any of the same name */

// A child process with pipes to its standard input, output and error. Killed and reaped
// when the object goes, and sent death_signal when this process dies.
class Child {
  public:
    Child() = default;
    Child(const Child &) = delete;
    Child &operator=(const Child &) = delete;
    ~Child() { kill_now(); }

    /* its standard input left non-blocking, as some starters leave it; before start */
    void nonblocking_stdin() { nonblocking_stdin_ = true; }
    /* fd3, if not -1, becomes the child's descriptor 3; false, with error(), if not started */
    bool start(const std::vector<std::string> &argv, const Env &env, int death_signal,
               int fd3 = -1);
    bool write(const std::string &s); /* to its standard input */
    void close_stdin();
    void drain(int ms);              /* reads its output, waiting at most ms for more */
    bool wait(int ms);               /* at most ms for it to end; false if it still runs */
    bool terminate(int sig, int ms); /* sends sig, waits at most ms; false if it still runs */
    void kill_now();                 /* SIGKILL and reap, if it still runs */

    pid_t pid() const { return pid_; }
    bool running() const { return pid_ > 0 && !ended_; }
    bool exited_with(int code) const;
    int status() const { return status_; } /* waitpid status, once it ended */
    const std::string &out() const { return out_; }
    const std::string &err() const { return err_; }
    /* reads its output until out() ends with text; false if it does not within ms */
    bool wait_output(const std::string &text, int ms);
    const std::string &error() const { return error_; }
    std::string how_it_ended() const; /* "exit status 0", "killed by signal 9", "still running" */

  private:
    pid_t pid_ = 0;
    bool nonblocking_stdin_ = false;
    bool ended_ = false;
    int status_ = 0;
    int in_ = -1, out_fd_ = -1, err_fd_ = -1;
    std::string out_, err_, error_;
    bool reap();
    void close_fds();
};

struct Ran {
    bool finished = false; /* false: could not start, or timed out and killed */
    int status = 0;        /* waitpid status */
    std::string out, err;
    bool ok() const; /* finished with exit status 0 */
};
// Runs a command to its end, at most ms long.
Ran run(const std::vector<std::string> &argv, const Env &env, int ms);

bool on_path(const std::string &program);
void sleep_ms(int ms);
long now_ms(); /* monotonic */

// A private X server on a display it picks itself (-displayfd), ended whatever happens.
class Xvfb {
  public:
    /* screen like "1024x768x24"; false, with why(), if it is missing or did not come up;
       run through wrapper (a command and its arguments) if any, with more server options */
    bool start(const std::string &screen, const std::vector<std::string> &wrapper = {},
               const std::vector<std::string> &options = {});
    void stop() { server_.terminate(15, 3000); }
    const std::string &display() const { return display_; } /* ":N" */
    pid_t pid() const { return server_.pid(); }
    const std::string &why() const { return why_; }
    Env env() const; /* clean_env() with DISPLAY set to this server */

  private:
    Child server_;
    std::string display_, why_;
};

struct Rgb {
    uint8_t r, g, b;
    bool operator==(const Rgb &o) const { return r == o.r && g == o.g && b == o.b; }
};
std::string str(Rgb c);

// A grab of the window, read in the 640x480 screen's own pixels at the window's scale.
struct Shot {
    int w = 0, h = 0, scale = 1;
    std::vector<uint8_t> rgb;    /* w * h * 3, as grabbed */
    Rgb raw(int x, int y) const; /* a window pixel */
    Rgb at(int x, int y) const;  /* screen pixel (x, y): the top-left of its block */
};
bool parse_ppm(const std::string &data, Shot &shot, std::string &why);
// The screen inside a larger grab (a compositor's whole output, a window with a frame):
// found by the top edges of its three upper boxes, at any integer scale.
bool find_screen(const Shot &grab, Shot &screen, std::string &why, int *at_x = nullptr,
                 int *at_y = nullptr); /* where its top-left lies in the grab, if asked */
bool save_ppm(const Shot &shot, const std::string &path);

// The X tools that drive the window, each call bounded in time.
std::string find_window(const Env &xenv, Child &owner, int ms, std::string &why);
bool focus_window(const Env &xenv, const std::string &id, std::string &why);
bool send_keys(const Env &xenv, const std::vector<std::string> &keysyms, std::string &why);
bool grab_window(const Env &xenv, const std::string &id, Shot &shot, std::string &why);
// Grabs the window and finds the screen in it: the window itself when it is the screen
// at an integer scale, else where find_screen finds it.
bool grab_screen(const Env &xenv, const std::string &id, Shot &shot, std::string &why);

// A private Wayland session: weston with its X11 backend in its own Xvfb (a real seat, keys
// through XTEST into weston's X window), the kiosk shell (the one window fullscreen and
// focused, no panel), a private XDG_RUNTIME_DIR. Ended whatever happens.
class Weston {
  public:
    Weston() = default;
    Weston(const Weston &) = delete;
    Weston &operator=(const Weston &) = delete;
    ~Weston() { stop(); }

    /* an output of w x h, with the weston.ini text ini if any; false, with why(), if weston
       is missing or did not come up */
    bool start(int w, int h, const std::string &shell = "kiosk-shell.so",
               const std::string &ini = "");
    void stop();
    const std::string &window() const { return window_; } /* weston's X window */
    pid_t pid() const { return server_.pid(); }
    const std::string &x_display() const { return x_.display(); } /* weston's X server */
    const std::string &why() const { return why_; }
    Env env() const;  /* for a Wayland client: no DISPLAY, WAYLAND_DISPLAY and its runtime dir */
    Env xenv() const; /* for the X tools, on weston's X server */

  private:
    Xvfb x_;
    Child server_;
    std::string dir_, window_, why_;
};

// The stop signals and the statuses they end a run with.
struct Stop {
    const char *name;
    int sig;
    int status;
};
inline void PrintTo(const Stop &s, std::ostream *os) {
    *os << s.name << " gives status " << s.status;
}
inline const Stop stops[] = {{"SIGTERM", SIGTERM, 143}, {"SIGINT", SIGINT, 130}};
