// The end-to-end harness: child processes, a private Xvfb, keys through XTEST, window grabs.
#pragma once
#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

using Env = std::vector<std::string>; /* NAME=value entries */

// This process's environment without any display, video driver or LSan settings, plus
// LSAN_OPTIONS with our suppressions: every child sees only the display a test gives it.
Env clean_env();
Env with(Env env, const std::string &entry);

// A child process with pipes to its standard input, output and error. Killed and reaped
// when the object goes, and sent death_signal when this process dies.
class Child {
  public:
    Child() = default;
    Child(const Child &) = delete;
    Child &operator=(const Child &) = delete;
    ~Child() { kill_now(); }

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
    const std::string &error() const { return error_; }
    std::string how_it_ended() const; /* "exit status 0", "killed by signal 9", "still running" */

  private:
    pid_t pid_ = 0;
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
    /* screen like "1024x768x24"; false, with why(), if it is missing or did not come up */
    bool start(const std::string &screen);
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
bool save_ppm(const Shot &shot, const std::string &path);

// The X tools that drive the window, each call bounded in time.
std::string find_window(const Env &xenv, Child &owner, int ms, std::string &why);
bool focus_window(const Env &xenv, const std::string &id, std::string &why);
bool send_keys(const Env &xenv, const std::vector<std::string> &keysyms, std::string &why);
bool grab_window(const Env &xenv, const std::string &id, Shot &shot, std::string &why);
